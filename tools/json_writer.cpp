/*
 * Appends JSON text directly to the caller's string and keeps just enough state to place commas: a
 * flag for each open container and one for a key awaiting its value. Every value and key passes
 * through value() first; closing calls must match the opening ones.
 */
#include "json_writer.hpp"

namespace mesk_tool {

// For {"a":1,"b":2}, key a finds the object's flag false and sets it, the 1 after it only clears
// after_key_, and key b finds the flag true and adds the comma. Outside any container nothing is
// added.
void json_writer::value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!open_.empty()) {
        if (open_.back()) out_ += ',';
        open_.back() = true;
    }
}

json_writer &json_writer::open(char bracket) {
    value();
    out_ += bracket;
    open_.push_back(false);
    return *this;
}

json_writer &json_writer::close(char bracket) {
    open_.pop_back();
    out_ += bracket;
    return *this;
}

json_writer &json_writer::key(std::string_view name) {
    value();
    string_.begin();
    string_.piece(name);
    string_.end();
    out_ += ':';
    after_key_ = true;
    return *this;
}

json_writer &json_writer::string(std::string_view bytes) {
    begin_string();
    string_.piece(bytes);
    string_.end();
    return *this;
}

void json_writer::begin_string() {
    value();
    string_.begin();
}

json_writer &json_writer::boolean(bool b) {
    value();
    out_ += b ? "true" : "false";
    return *this;
}

} // namespace mesk_tool
