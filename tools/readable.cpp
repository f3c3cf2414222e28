// mesk decode's readable format: one line per item, values quoted as they arrive.
#include "context.hpp"
#include "escape.hpp"
#include "keywords.hpp"
#include "sinks.hpp"
#include "values.hpp"

#include <mesk.hpp>

namespace mesk_tool {
namespace {

std::string hex_flags(std::int32_t flags) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(flags));
    return text;
}

class readable : public packet_events {
  public:
    readable(output_file &out, bool raw) : out_(out), raw_(raw) {}

    void packet_begin(std::uint64_t number, std::uint64_t offset) override {
        context_.clear();
        line() += "packet " + std::to_string(number) + " at byte " + std::to_string(offset) + "\n";
    }

    void routing(char oper, std::string_view name, std::string_view value) override {
        context_.routing(name, value);
        line() +=
            "  routing " + std::string(1, oper) + std::string(name) + ' ' + quote(value) + '\n';
        out_.written();
    }

    void content(bool written, std::uint64_t length) override {
        line() += written ? "  length " + std::to_string(length) + '\n' : "  length omitted\n";
    }

    void state(char oper) override { line() += "  state " + std::string(1, oper) + '\n'; }

    void entity_begin(char oper, std::string_view name, bool counted,
                      std::uint64_t length) override {
        context_.begin_entity(name, length);
        std::string &out = line();
        out += "  entity ";
        out += oper;
        out += name;
        if (counted) out += ' ' + std::to_string(length);
        out += ' ';
        value_.begin();
    }

    void entity_piece(std::string_view bytes) override {
        context_.piece(bytes);
        value_.piece(bytes);
        out_.written();
    }

    void entity_end() override {
        value_.end();
        const packet_context::entity &e = context_.end_entity();
        std::string &out = line();
        if (e.family != 0) out += " (" + std::string(var_type_keyword(e.family)) + ')';
        out += '\n';
        if (e.too_long)
            out += "    not expanded: longer than " + std::to_string(expand_limit) + " bytes\n";
        if (e.expand) expand(e);
        out_.written();
    }

    void method(std::string_view name) override {
        const mesk::method_info m = mesk::method_info::of(name);
        std::string &out = line();
        out += "  method " + std::string(name);
        if (!m.listed()) {
            out += ": not listed\n";
        } else {
            out += ": id " + std::to_string(m.id) + " (" + std::string(method_keyword(m.id)) +
                   "), family " + std::to_string(m.family) + " (" +
                   std::string(method_keyword(m.family)) + "), flags " + hex_flags(m.flags) + '\n';
        }
        const std::string text = context_.text(m.message_template());
        if (!text.empty()) out += "  text " + quote(text) + '\n';
    }

    void body_piece(std::string_view bytes) override {
        if (!body_open_) {
            line() += raw_ ? "  content " : "  body ";
            value_.begin();
            body_open_ = true;
        }
        value_.piece(bytes);
        out_.written();
    }

    void body_end() override {
        value_.end();
        line() += '\n';
        body_open_ = false;
    }

    void packet_end(std::uint64_t end_offset) override {
        line() += "  end at byte " + std::to_string(end_offset) + '\n';
        out_.written();
    }

  private:
    std::string &line() { return out_.text(); }

    static std::string element_text(const element &e) {
        std::string out;
        if (!e.type.empty()) out += '=' + e.type;
        if (e.flag == MESK_LENGTH_REQUIRED && !e.value.empty())
            out += (e.type.empty() ? "" : ":") + std::to_string(e.value.size());
        if (!out.empty()) out += ' ';
        return out + quote(e.value);
    }

    void expand(const packet_context::entity &e) {
        std::string &out = line();
        if (e.family == MESK_VAR_TYPE_LIST) {
            list_value list;
            if (const auto error = read_list(e.bytes, list)) return expand_error("list", *error);
            if (!list.type.empty()) out += "    list " + quote(list.type) + '\n';
            for (const element &elem : list.elems)
                out += "    | " + element_text(elem) + '\n';
            return;
        }
        dict_value dict;
        if (const auto error = read_dict(e.bytes, dict)) return expand_error("dictionary", *error);
        if (!dict.type.empty()) out += "    dict " + quote(dict.type) + '\n';
        for (const dict_entry &entry : dict.entries) {
            out += "    { ";
            if (entry.key_flag == MESK_LENGTH_REQUIRED && !entry.key.empty())
                out += std::to_string(entry.key.size()) + ' ';
            out += quote(entry.key) + " } " + element_text(entry.value) + '\n';
        }
    }

    void expand_error(const char *what, const value_error &error) {
        line() += std::string("    not a ") + what + ": " + error.code + " at byte " +
                  std::to_string(error.offset) + " of the value: " + error.reason + '\n';
    }

    output_file &out_;
    bool raw_;
    packet_context context_;
    string_writer value_{out_.text(), string_writer::readable};
    bool body_open_ = false;
};

} // namespace

std::unique_ptr<packet_events> readable_sink(output_file &out, bool raw) {
    return std::make_unique<readable>(out, raw);
}

} // namespace mesk_tool
