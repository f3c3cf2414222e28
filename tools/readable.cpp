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

// At least two digits, so 5 becomes 0x05; the longest result, 0x with eight digits and the NUL,
// takes 11 of the 16 bytes.
std::string hex_flags(std::int32_t flags) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(flags));
    return text;
}

// Appends text for each event to the output file's own buffer, while context_ gathers the packet's
// modifiers on the side. That gathered context later supplies an entity's type and expansion and
// the values for a method's message text, so events have to arrive in stream order.
class readable : public event_sink {
  public:
    readable(output_file &out, bool raw) : out_(out), raw_(raw) {}

    void on(const mesk::event &e, const event_place &at) override {
        std::string &out = line();
        if (at.opens_packet) {
            // Dropped before the packet's first modifier is recorded, or the message text could
            // draw on the packet before.
            context_.clear();
            out += "packet " + std::to_string(at.packet) + " at byte " + std::to_string(at.start) +
                   "\n";
        }
        if (at.opens_content)
            out += at.parser.content_length_found
                       ? "  length " + std::to_string(at.parser.content_length) + '\n'
                       : "  length omitted\n";
        switch (e.kind) {
        case mesk::event_kind::routing:
            context_.routing(e.name, e.value);
            out += "  routing " + std::string(1, e.oper) + std::string(e.name) + ' ' +
                   quote(e.value) + '\n';
            break;
        case mesk::event_kind::state: out += "  state " + std::string(1, e.oper) + '\n'; break;
        case mesk::event_kind::entity:
            // A value may come in one piece or many. The first piece writes the line's start, each
            // piece goes both to the context and to the quoted output, and the last one closes the
            // line; a value in one piece does all of this in a single call.
            if (at.first) entity_begin(e, at.value_length);
            context_.piece(e.value);
            value_.piece(e.value);
            if (at.last) entity_end();
            break;
        case mesk::event_kind::body:
            if (at.first) {
                // The method's lines must be complete before the body line is begun. In raw mode
                // the content is shown undivided, so no method is looked up.
                if (!raw_) method(e.name);
                line() += raw_ ? "  content " : "  body ";
                value_.begin();
            }
            value_.piece(e.value);
            if (at.last) {
                value_.end();
                line() += '\n';
            }
            break;
        case mesk::event_kind::end:
            out += "  end at byte " + std::to_string(at.after) + '\n';
            // The end of a packet is signalled by packet_done() in place of the written() below.
            return out_.packet_done();
        }
        // A state line makes neither call and stays in the buffer until a later event does.
        if (e.kind != mesk::event_kind::state) out_.written();
    }

  private:
    // Leaves the line open for the value. With operator ':', name x and a written length of 5 it
    // reads "  entity :x 5 "; a length that was not written in the stream is left out, though the
    // context still receives it.
    void entity_begin(const mesk::event &e, std::uint64_t length) {
        context_.begin_entity(e.name, length);
        std::string &out = line();
        out += "  entity ";
        out += e.oper;
        out += e.name;
        if (e.length_written) out += ' ' + std::to_string(length);
        out += ' ';
        value_.begin();
    }

    // The value is ended first, so that the type in parentheses follows it on the same line; the
    // expansion, if there is one, goes on indented lines below.
    void entity_end() {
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
    }

    // Runs at the first body piece, when the routing and entity modifiers reported before it are
    // already in context_ to fill the message template. A name that is not listed still gets its
    // line, and the text line is left out when it would be empty.
    void method(std::string_view name) {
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

    std::string &line() { return out_.text(); }

    // "=TYPE:N", "=TYPE" or "N" (the length, when written) before the quoted value.
    static std::string element_text(std::string_view type, std::string_view value,
                                    bool length_written) {
        std::string out;
        if (!type.empty()) out.append("=").append(type);
        // Type INT and value 42 with a written length give "=INT:2 " before the value, and without
        // a type just "2 ". An empty value shows no length, even a written one.
        if (length_written && !value.empty())
            out.append(type.empty() ? "" : ":").append(std::to_string(value.size()));
        if (!out.empty()) out += ' ';
        return out + quote(value);
    }

    void expand(const packet_context::entity &e) {
        std::string &out = line();
        // Any family other than the list is parsed as a dictionary, so a further kind of
        // expandable value needs its own branch before that.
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

    // The offset counts from the start of the value, not of the stream. The failure only adds a
    // line to the output; decoding goes on with the next event.
    void expand_error(const char *what, const mesk::error &error) {
        line() += std::string("    not a ") + what + ": " + error.name() + " at byte " +
                  std::to_string(error.offset) + " of the value: " + error.reason() + '\n';
    }

    // Must stay declared before value_, whose initializer calls out_.text(): members are
    // initialized in the order of declaration.
    output_file &out_;
    bool raw_;
    packet_context context_;
    string_writer value_{out_.text(), string_writer::readable};
};

} // namespace

// The sink keeps a reference to `out`, which therefore has to outlive it.
std::unique_ptr<event_sink> readable_sink(output_file &out, bool raw) {
    return std::make_unique<readable>(out, raw);
}

} // namespace mesk_tool
