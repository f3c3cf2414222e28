// mesk decode's readable format: one line per item, values quoted as they arrive.
#include "context.hpp"
#include "escape.hpp"
#include "sinks.hpp"

#include <mesk.hpp>

namespace mesk_tool {
namespace {

std::string_view keyword(std::int64_t method_id) {
    return mesk::keyword_of(mesk::keyword_table::methods, method_id);
}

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
        if (e.family != 0)
            out += " (" + std::string(mesk::keyword_of(mesk::keyword_table::var_types, e.family)) +
                   ')';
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
            out += ": id " + std::to_string(m.id) + " (" + std::string(keyword(m.id)) +
                   "), family " + std::to_string(m.family) + " (" + std::string(keyword(m.family)) +
                   "), flags " + hex_flags(m.flags) + '\n';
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
        out_.packet_done();
    }

  private:
    std::string &line() { return out_.text(); }

    // "=TYPE:N", "=TYPE" or "N" (the length, when written) before the quoted value.
    static std::string element_text(std::string_view type, std::string_view value,
                                    bool length_written) {
        std::string out;
        if (!type.empty()) out.append("=").append(type);
        if (length_written && !value.empty())
            out.append(type.empty() ? "" : ":").append(std::to_string(value.size()));
        if (!out.empty()) out += ' ';
        return out + quote(value);
    }

    void expand(const packet_context::entity &e) {
        std::string &out = line();
        if (e.family == MESK_VAR_TYPE_LIST) {
            const mesk::parsed<mesk::list_element> list = mesk::parse_list(e.bytes);
            if (list.status) return expand_error("list", list.status);
            if (!list.type.empty()) out += "    list " + quote(list.type) + '\n';
            for (const mesk::list_element &elem : list.items)
                out += "    | " + element_text(elem.type, elem.value, elem.length_written) + '\n';
            return;
        }
        const mesk::parsed<mesk::dict_entry> dict = mesk::parse_dict(e.bytes);
        if (dict.status) return expand_error("dictionary", dict.status);
        if (!dict.type.empty()) out += "    dict " + quote(dict.type) + '\n';
        for (const mesk::dict_entry &entry : dict.items) {
            out += "    { ";
            if (entry.key_length_written && !entry.key.empty())
                out += std::to_string(entry.key.size()) + ' ';
            out += quote(entry.key) + " } " +
                   element_text(entry.type, entry.value, entry.length_written) + '\n';
        }
    }

    void expand_error(const char *what, const mesk::error &error) {
        line() += std::string("    not a ") + what + ": " + error.name() + " at byte " +
                  std::to_string(error.offset) + " of the value: " + error.reason() + '\n';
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
