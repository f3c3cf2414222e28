// JSON text built structurally: the writer opens and closes objects and arrays and puts the
// commas and colons between members and elements itself. Strings keep every byte through the
// json style of string_writer, and may be written in pieces as they arrive.
#pragma once

#include "escape.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_tool {

class json_writer {
  public:
    explicit json_writer(std::string &out) : out_(out), string_(out, string_writer::json) {}

    json_writer &begin_object() { return open('{'); }
    json_writer &end_object() { return close('}'); }
    json_writer &begin_array() { return open('['); }
    json_writer &end_array() { return close(']'); }

    // The name of the next member of the open object (the tool's own ASCII names).
    json_writer &key(std::string_view name);

    json_writer &string(std::string_view bytes);
    template <class Integer> json_writer &number(Integer n) {
        value();
        out_ += std::to_string(n);
        return *this;
    }
    json_writer &boolean(bool value);
    // A one-byte string such as a glyph.
    json_writer &byte(char c) { return string(std::string_view(&c, 1)); }

    // A string value written in pieces: begin_string(), any number of piece(), end_string().
    void begin_string();
    void piece(std::string_view bytes) { string_.piece(bytes); }
    void end_string() { string_.end(); }

  private:
    json_writer &open(char bracket);
    json_writer &close(char bracket);
    void value(); // what comes before any value: a comma between elements

    std::string &out_;
    string_writer string_;
    std::vector<bool> open_; // per open container: whether it holds something yet
    bool after_key_ = false;
};

} // namespace mesk_tool
