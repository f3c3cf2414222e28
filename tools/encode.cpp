// mesk encode: JSON Lines in the shape decode --json writes, turned into wire packets with the
// C++ layer's builders, which refuse what would not read back as given.
#include "errors.hpp"
#include "escape.hpp"
#include "input.hpp"
#include "output.hpp"
#include "progress.hpp"
#include "tool.hpp"

#include <mesk.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <set>

namespace mesk_tool {
namespace {

using json = nlohmann::ordered_json;

// Deeper JSON is refused while it is parsed, before any of it is built.
constexpr int max_depth = 64;

// The parser's message quotes the input it stopped at, and messages quote member names: their
// bytes outside printable ASCII are shown as \xHH so the message stays one clean line.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') out += '\\';
        if (b >= 0x20 && b < 0x7f) {
            out += c;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", b);
        out += hex;
    }
    return out;
}

// One list element or dictionary entry value.
struct element {
    std::string type;
    std::string value;
    mesk::length_mode flag = mesk::length_mode::undecided;
};

// Where in the line a field stands, for messages: "entity[1].value".
class field_error {
  public:
    explicit field_error(std::string where) : where_(std::move(where)) {}
    [[noreturn]] void fail(const std::string &what) const {
        throw input_error(where_.empty() ? what : where_ + ": " + what);
    }
    field_error operator/(const std::string &member) const {
        const std::string shown = printable(member);
        return field_error(where_.empty() ? shown : where_ + "." + shown);
    }
    field_error operator[](std::size_t i) const {
        return field_error(where_ + "[" + std::to_string(i) + "]");
    }

  private:
    std::string where_;
};

std::string bytes_of(const json &j, const field_error &at) {
    if (!j.is_string()) at.fail("must be a string");
    return from_json_text(j.get_ref<const std::string &>());
}

char one_byte(const json &j, const field_error &at) {
    const std::string bytes = bytes_of(j, at);
    if (bytes.size() != 1) at.fail("must be a single byte");
    return bytes[0];
}

mesk::length_mode flag_of(const json &object, const char *member, const field_error &at) {
    const auto found = object.find(member);
    if (found == object.end()) return mesk::length_mode::undecided;
    if (!found->is_boolean()) (at / member).fail("must be true or false");
    return found->get<bool>() ? mesk::length_mode::required : mesk::length_mode::omitted;
}

void only_members(const json &object, const std::set<std::string> &allowed, const field_error &at) {
    if (!object.is_object()) at.fail("must be an object");
    for (const auto &item : object.items())
        if (allowed.count(item.key()) == 0)
            at.fail("unknown member \"" + printable(item.key()) + "\"");
}

element element_of(const json &j, const field_error &at) {
    element e;
    if (j.is_string()) {
        e.value = bytes_of(j, at);
        return e;
    }
    only_members(j, {"type", "value", "length"}, at);
    if (j.contains("type")) e.type = bytes_of(j["type"], at / "type");
    if (j.contains("value")) e.value = bytes_of(j["value"], at / "value");
    e.flag = flag_of(j, "length", at);
    return e;
}

// The value a list or dictionary builder renders; a refusal names the element or entry.
template <class Builder> std::string value_bytes(const Builder &builder, const field_error &items) {
    std::string bytes;
    const mesk::error e = builder.append_to(bytes);
    const std::string what = std::string(e.name()) + ": " + e.reason();
    // A type is refused at index 0 for the value's own type as for the first item's.
    if (e.source == mesk::error_source::layer && e.code == static_cast<int>(mesk::errc::bad_type))
        items.fail(what + " (the value's or that of item " + std::to_string(e.index) + ")");
    if (e) items[e.index].fail(what);
    return bytes;
}

// A list from an array of elements or {"type": ..., "elems": [...]}.
std::string list_bytes(const json &j, const field_error &at) {
    const json *elems = &j;
    mesk::list_builder list;
    if (j.is_object()) {
        only_members(j, {"type", "elems"}, at);
        if (j.contains("type")) list.type(bytes_of(j["type"], at / "type"));
        if (!j.contains("elems")) at.fail("needs \"elems\"");
        elems = &j["elems"];
    }
    if (!elems->is_array()) at.fail("must be an array of elements or an object with \"elems\"");
    for (std::size_t i = 0; i < elems->size(); ++i) {
        const element e = element_of((*elems)[i], (at / "elems")[i]);
        list.add(e.value, e.type, e.flag);
    }
    return value_bytes(list, at / "elems");
}

// A dictionary from {"type": ..., "entries": [...]} or an object of keys to values.
std::string dict_bytes(const json &j, const field_error &at) {
    if (!j.is_object()) at.fail("must be an object");
    mesk::dict_builder dict;
    if (j.contains("entries")) {
        only_members(j, {"type", "entries"}, at);
        if (j.contains("type")) dict.type(bytes_of(j["type"], at / "type"));
        const json &entries = j["entries"];
        if (!entries.is_array()) (at / "entries").fail("must be an array");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const field_error here = (at / "entries")[i];
            const json &entry = entries[i];
            only_members(entry, {"key", "key_length", "type", "value", "length"}, here);
            json value = json::object();
            for (const char *member : {"type", "value", "length"})
                if (entry.contains(member)) value[member] = entry[member];
            const element e = element_of(value, here);
            dict.add(entry.contains("key") ? bytes_of(entry["key"], here / "key") : "", e.value,
                     e.type, flag_of(entry, "key_length", here), e.flag);
        }
    } else {
        for (const auto &item : j.items()) {
            const element e = element_of(item.value(), at / item.key());
            dict.add(from_json_text(item.key()), e.value, e.type);
        }
    }
    return value_bytes(dict, at / "entries");
}

mesk::modifier modifier_of(const json &j, bool entity, const field_error &at) {
    only_members(j,
                 entity ? std::set<std::string>{"oper", "name", "value", "list", "dict", "length",
                                                "family", "value_error"}
                        : std::set<std::string>{"oper", "name", "value"},
                 at);
    mesk::modifier m;
    if (!j.contains("oper")) at.fail("needs \"oper\"");
    m.oper = one_byte(j["oper"], at / "oper");
    if (!j.contains("name")) at.fail("needs \"name\"");
    m.name = bytes_of(j["name"], at / "name");
    const int values = j.contains("value") + j.contains("list") + j.contains("dict");
    if (values > 1) at.fail("holds more than one of \"value\", \"list\" and \"dict\"");
    if (j.contains("value")) m.value = bytes_of(j["value"], at / "value");
    if (j.contains("list")) m.value = list_bytes(j["list"], at / "list");
    if (j.contains("dict")) m.value = dict_bytes(j["dict"], at / "dict");
    m.flag = entity ? flag_of(j, "length", at) : mesk::length_mode::omitted;
    return m;
}

mesk::packet packet_of(const json &j) {
    const field_error at("");
    only_members(j,
                 {"packet", "offset", "end", "routing", "length", "content_length", "state",
                  "entity", "method", "method_id", "method_family", "method_flags", "text", "body",
                  "content"},
                 at);
    mesk::packet p;
    const auto modifiers = [&](const char *member, bool entity) {
        std::vector<mesk::modifier> out;
        if (!j.contains(member)) return out;
        const json &list = j[member];
        if (!list.is_array()) (at / member).fail("must be an array");
        for (std::size_t i = 0; i < list.size(); ++i)
            out.push_back(modifier_of(list[i], entity, (at / member)[i]));
        return out;
    };
    p.routing = modifiers("routing", false);
    p.entity = modifiers("entity", true);
    if (j.contains("state")) p.state = one_byte(j["state"], at / "state");
    if (j.contains("method")) p.method = bytes_of(j["method"], at / "method");
    if (j.contains("body")) p.body = bytes_of(j["body"], at / "body");
    if (j.contains("content")) {
        if (!p.entity.empty() || p.state != 0 || !p.method.empty() || !p.body.empty())
            at.fail("\"content\" (raw content) excludes \"entity\", \"state\", \"method\" and "
                    "\"body\"");
        p.raw = true;
        p.body = bytes_of(j["content"], at / "content");
    }
    p.flag = flag_of(j, "length", at);
    return p;
}

// Where in the JSON object a fault that the packet check found lies: "entity[0].value".
field_error place_of(const mesk::error &e) {
    // Member names by the check's place and field codes.
    static const char *const places[] = {"",       "routing", "entity", "state",
                                         "method", "body",    "content"};
    static const char *const fields[] = {"", "oper", "name", "value", "length"};
    const field_error packet("");
    if (e.place <= MESK_PACKET_PLACE_NONE || e.place > MESK_PACKET_PLACE_CONTENT) return packet;
    if (e.place > MESK_PACKET_PLACE_ENTITY) return packet / places[e.place];
    const field_error at = (packet / places[e.place])[e.index];
    return e.field > MESK_PACKET_FIELD_NONE && e.field <= MESK_PACKET_FIELD_FLAG
               ? at / fields[e.field]
               : at;
}

// The packet's bytes; the builder refuses, naming the field, what would not read back as
// given. Raw content is checked by the builder as a raw reader reads it; without `raw` it must
// also read back as check and decode read it by default, as the content of one packet.
std::string render(const mesk::packet &p, bool raw) {
    std::string bytes;
    if (const mesk::error e = mesk::packet_builder(p).append_to(bytes))
        place_of(e).fail(std::string(e.name()) + ": " + e.reason());
    mesk::reader_options options;
    options.raw_content = raw;
    options.max_value = options.max_buffered = options.max_name = options.max_digits = bytes.size();
    mesk::packet_reader reader(options);
    reader.feed(bytes);
    reader.finish();
    const bool one = reader.next_view() && reader.bytes().size() == bytes.size() && !reader.next_view();
    if (!one || reader.status()) {
        const mesk::error &e = reader.status();
        (field_error("") / (p.raw ? "content" : "packet"))
            .fail(std::string("does not read back") + (raw ? "" : " without --raw") +
                  (e ? std::string(": ") + e.name() + ": " + e.reason() : std::string()));
    }
    return bytes;
}

// The line as JSON, its nesting limited to max_depth levels; numbers must fit a double.
json parsed(const std::string &line) {
    const json::parser_callback_t depth = [](int level, json::parse_event_t event, json &) {
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            level >= max_depth)
            throw input_error("invalid JSON: nested deeper than " + std::to_string(max_depth) +
                              " levels");
        return true;
    };
    // The library's message without its "[json.exception...]" tag.
    const auto message = [](const json::exception &e) {
        std::string what = e.what();
        const std::size_t tag = what.find("] ");
        if (tag != std::string::npos) what.erase(0, tag + 2);
        return printable(what);
    };
    try {
        return json::parse(line, depth);
    } catch (const json::out_of_range &e) {
        throw input_error("number out of range: " + message(e));
    } catch (const json::exception &e) {
        throw input_error("invalid JSON: " + message(e));
    }
}

} // namespace

int run_encode(const std::string &path, const std::string &output, bool raw) {
    input_file input(path);
    output_file out(output);
    // A progress line would mix with packets written to the same terminal.
    progress shown(input.name(), input.size(), !out.terminal());
    std::string line;
    std::uint64_t number = 0, bytes = 0, packets = 0;
    try {
        while (input.read_line(line)) {
            ++number;
            bytes += line.size() + 1; // the last line may lack its "\n"
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                out.text() += render(packet_of(parsed(line)), raw);
                out.written();
                ++packets;
            }
            shown.update(input.size() != 0 ? std::min(bytes, input.size()) : bytes, packets);
        }
        shown.clear();
    } catch (const input_error &e) {
        shown.clear();
        out.close();
        throw input_error(input.name() + ": line " + std::to_string(number) + ": " + e.what());
    }
    out.close();
    return 0;
}

} // namespace mesk_tool
