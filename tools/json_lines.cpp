// mesk decode --json: one JSON object per packet, in the shape mesk encode reads.
#include "context.hpp"
#include "json_writer.hpp"
#include "sinks.hpp"

#include <mesk.hpp>

namespace mesk_tool {
namespace {

// Whether the list or dictionary builders, given what was read, write `bytes` again exactly.
template <class Item, class Builder>
bool rebuilds_exactly(const mesk::parsed<Item> &value, Builder builder, std::string_view bytes) {
    // The builder starts from the value's type and each item carries its own flags for written
    // lengths. A refusal by append_to() counts as not exact, just as a single differing byte does.
    for (const Item &item : value.items)
        builder.add(item);
    std::string out;
    return !builder.append_to(out) && out == bytes;
}

// Turns the events of a packet into one JSON object, opened by the event that opens the packet and
// closed by its end event. What is written goes through json_ straight into out_.text(), where it
// stays held until packet_done(). Meanwhile context_ collects routing and entity variables,
// because the method's text and expanded values can be written only once those are complete.
class json_lines : public event_sink {
  public:
    json_lines(output_file &out, bool raw, std::size_t hold_most)
        : out_(out), raw_(raw), hold_most_(hold_most) {}

    // A value or body may come as several events: first opens its string, last closes it, and both
    // are set when it comes in one piece.
    void on(const mesk::event &e, const event_place &at) override {
        if (at.opens_packet) {
            // Only complete lines reach the output: a packet cut short is not written at all.
            out_.hold(hold_most_);
            context_.clear();
            // No array is open yet in the new object. Each one is opened by its first element, so
            // a packet without such elements has no empty array.
            routing_open_ = entity_open_ = false;
            json_.begin_object().key("packet").number(at.packet).key("offset").number(at.start);
        }
        if (at.opens_content) {
            // "length" is a member of the packet object, so the routing array has to be closed
            // before its key is written.
            close_arrays();
            json_.key("length").boolean(at.parser.content_length_found != 0);
            if (at.parser.content_length_found)
                json_.key("content_length").number(at.parser.content_length);
        }
        switch (e.kind) {
        case mesk::event_kind::routing:
            context_.routing(e.name, e.value);
            if (!routing_open_) json_.key("routing").begin_array();
            routing_open_ = true;
            json_.begin_object().key("oper").byte(e.oper).key("name").string(e.name);
            json_.key("value").string(e.value).end_object();
            break;
        case mesk::event_kind::state: json_.key("state").byte(e.oper); break;
        case mesk::event_kind::entity:
            if (at.first) entity_begin(e, at.value_length);
            context_.piece(e.value);
            // A value to be expanded is only collected in context_ for now, as it can be parsed
            // only when whole. Other values are written piece by piece.
            if (!context_.current().expand) json_.piece(e.value);
            if (at.last) entity_end();
            break;
        case mesk::event_kind::body:
            if (at.first) {
                close_arrays();
                // The method's members come before the body's key, while no string is open. With
                // --raw the content is not split, so there is no method to name.
                if (!raw_) method(e.name);
                json_.key(raw_ ? "content" : "body").begin_string();
            }
            json_.piece(e.value);
            if (at.last) json_.end_string();
            break;
        case mesk::event_kind::end:
            // A packet without a body reaches its end with an array still open.
            close_arrays();
            json_.key("end").number(at.after).end_object();
            // The newline has to be added before packet_done(), which may write the text out at
            // once.
            out_.text() += '\n';
            return out_.packet_done();
        }
        if (e.kind != mesk::event_kind::state) out_.written();
    }

  private:
    void entity_begin(const mesk::event &m, std::uint64_t length) {
        const packet_context::entity &e = context_.begin_entity(m.name, length);
        if (!entity_open_) json_.key("entity").begin_array();
        entity_open_ = true;
        json_.begin_object().key("oper").byte(m.oper).key("name").string(m.name);
        json_.key("length").boolean(m.length_written);
        if (e.family != 0)
            json_.key("family").string(mesk::keyword_of(mesk::keyword_table::var_types, e.family));
        // For an expanded value the key waits too: whether it is "list", "dict" or "value" is
        // known only after parsing.
        if (!e.expand) json_.key("value").begin_string();
    }

    void entity_end() {
        const packet_context::entity &e = context_.end_entity();
        if (e.expand)
            expanded(e);
        else
            json_.end_string();
        json_.end_object();
    }

    void method(std::string_view name) {
        const mesk::method_info m = mesk::method_info::of(name);
        json_.key("method").string(name).key("method_id").number(static_cast<int>(m.id));
        json_.key("method_family").number(m.family).key("method_flags").number(m.flags);
        // This needs all the entity variables, which is why method() is called at the body and not
        // earlier. An empty result leaves "text" out.
        const std::string filled = context_.text(m.message_template());
        if (!filled.empty()) json_.key("text").string(filled);
    }

    // The routing array closes where the content begins, the entity array where the method
    // or the body does.
    void close_arrays() {
        // One end_array() serves both flags, since the routing array is closed where the content
        // opens, before entity_begin() opens the other.
        if (routing_open_ || entity_open_) json_.end_array();
        routing_open_ = entity_open_ = false;
    }

    void item(const mesk::list_element &elem) {
        if (!elem.type.empty()) json_.key("type").string(elem.type);
        json_.key("value").string(elem.value).key("length").boolean(elem.length_written);
    }

    void item(const mesk::dict_entry &entry) {
        json_.key("key").string(entry.key).key("key_length").boolean(entry.key_length_written);
        // The value half of an entry has the same members as a list element, so both are written
        // by the same code.
        item(mesk::list_element{entry.type, entry.value, entry.length_written});
    }

    // A list or dictionary is written expanded when the builders give back its bytes exactly,
    // so encode can rebuild it; otherwise as its bytes.
    void expanded(const packet_context::entity &e) {
        // Any expandable family other than the list one is parsed as a dictionary.
        if (e.family == MESK_VAR_TYPE_LIST)
            expanded<mesk::list_builder>(e, mesk::parse_list(e.bytes), "list", "elems");
        else
            expanded<mesk::dict_builder>(e, mesk::parse_dict(e.bytes), "dict", "entries");
    }

    template <class Builder, class Item>
    void expanded(const packet_context::entity &e, const mesk::parsed<Item> &value,
                  const char *kind, const char *items) {
        // The status is tested first, so items of a failed parse never reach a builder. If parsing
        // worked but the rebuilt bytes differ, the status passed on holds no error, and as_bytes()
        // writes "value" without "value_error".
        if (value.status || !rebuilds_exactly(value, Builder(value.type), e.bytes))
            return as_bytes(e, value.status);
        json_.key(kind).begin_object();
        if (!value.type.empty()) json_.key("type").string(value.type);
        json_.key(items).begin_array();
        for (const Item &one : value.items) {
            json_.begin_object();
            item(one);
            json_.end_object();
        }
        json_.end_array().end_object();
    }

    void as_bytes(const packet_context::entity &e, const mesk::error &error) {
        json_.key("value").string(e.bytes);
        if (error)
            json_.key("value_error")
                .string(std::string(error.name()) + " at byte " + std::to_string(error.offset) +
                        ": " + error.reason());
    }

    output_file &out_;
    bool raw_;
    std::size_t hold_most_;
    packet_context context_;
    // Bound to the string inside out_, so out_ must be declared, and thereby initialized, before
    // it.
    json_writer json_{out_.text()};
    bool routing_open_ = false;
    bool entity_open_ = false;
};

} // namespace

std::unique_ptr<event_sink> json_sink(output_file &out, bool raw, std::size_t hold_most) {
    return std::make_unique<json_lines>(out, raw, hold_most);
}

} // namespace mesk_tool
