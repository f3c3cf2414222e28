// mesk encode: JSON Lines in the shape decode --json writes, turned into wire packets with the
// C++ layer's builders, each packet read back before it is written.
#include "errors.hpp"
#include "escape.hpp"
#include "input.hpp"
#include "output.hpp"
#include "tool.hpp"

#include <mesk.hpp>
#include <nlohmann/json.hpp>

#include <set>

namespace mesk_tool {
namespace {

using json = nlohmann::ordered_json;

// A packet as encode builds it, and as the check reads it back.
struct packet_model {
    std::vector<mesk::modifier> routing;
    std::vector<mesk::modifier> entity;
    char state = 0;
    std::string method;
    std::string body;
    std::string content;
    bool raw = false;
    mesk::length_mode flag = mesk::length_mode::undecided;
};

// One list element or dictionary entry value as given.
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
        return field_error(where_.empty() ? member : where_ + "." + member);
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
        if (allowed.count(item.key()) == 0) at.fail("unknown member \"" + item.key() + "\"");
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

// A list from an array of elements or {"type": ..., "elems": [...]}, written and read back.
std::string list_bytes(const json &j, const field_error &at) {
    const json *elems = &j;
    std::string type;
    if (j.is_object()) {
        only_members(j, {"type", "elems"}, at);
        if (j.contains("type")) type = bytes_of(j["type"], at / "type");
        if (!j.contains("elems")) at.fail("needs \"elems\"");
        elems = &j["elems"];
    }
    if (!elems->is_array()) at.fail("must be an array of elements or an object with \"elems\"");
    std::vector<element> given;
    mesk::list_builder list(type);
    for (std::size_t i = 0; i < elems->size(); ++i) {
        given.push_back(element_of((*elems)[i], (at / "elems")[i]));
        list.add(given.back().value, given.back().type, given.back().flag);
    }
    std::string bytes = list.str();
    mesk::list_view back(bytes);
    std::size_t i = 0;
    bool same = true;
    for (const mesk::list_element &e : back) {
        same = same && i < given.size() && e.type == given[i].type && e.value == given[i].value;
        ++i;
    }
    if (!same || back.status() || i != given.size() || back.type() != type)
        at.fail("the list does not read back as given (a type must be a name; a value holding "
                "\"|\" needs its length)");
    return bytes;
}

// A dictionary from {"type": ..., "entries": [...]} or an object of keys to values, written
// and read back.
std::string dict_bytes(const json &j, const field_error &at) {
    if (!j.is_object()) at.fail("must be an object");
    struct entry {
        std::string key;
        mesk::length_mode key_flag;
        element value;
    };
    std::vector<entry> given;
    std::string type;
    if (j.contains("entries")) {
        only_members(j, {"type", "entries"}, at);
        if (j.contains("type")) type = bytes_of(j["type"], at / "type");
        const json &entries = j["entries"];
        if (!entries.is_array()) (at / "entries").fail("must be an array");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const field_error here = (at / "entries")[i];
            const json &e = entries[i];
            only_members(e, {"key", "key_length", "type", "value", "length"}, here);
            json value = json::object();
            for (const char *member : {"type", "value", "length"})
                if (e.contains(member)) value[member] = e[member];
            given.push_back({e.contains("key") ? bytes_of(e["key"], here / "key") : "",
                             flag_of(e, "key_length", here), element_of(value, here)});
        }
    } else {
        for (const auto &item : j.items())
            given.push_back({from_json_text(item.key()), mesk::length_mode::undecided,
                             element_of(item.value(), at / item.key())});
    }
    mesk::dict_builder dict(type);
    for (const entry &e : given)
        dict.add(e.key, e.value.value, e.value.type, e.key_flag, e.value.flag);
    std::string bytes = dict.str();
    mesk::dict_view back(bytes);
    std::size_t i = 0;
    bool same = true;
    for (const mesk::dict_entry &e : back) {
        same = same && i < given.size() && e.key == given[i].key &&
               e.type == given[i].value.type && e.value == given[i].value.value;
        ++i;
    }
    if (!same || back.status() || i != given.size() || back.type() != type)
        at.fail("the dictionary does not read back as given (a type must be a name; a key "
                "holding \"}\" or a value holding \"{\" needs its length)");
    return bytes;
}

mesk::modifier modifier_of(const json &j, bool entity, const field_error &at) {
    if (entity)
        only_members(
            j, {"oper", "name", "value", "list", "dict", "length", "family", "value_error"}, at);
    else
        only_members(j, {"oper", "name", "value"}, at);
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

packet_model packet_of(const json &j) {
    const field_error at("");
    only_members(j,
                 {"packet", "offset", "end", "routing", "length", "content_length", "state",
                  "entity", "method", "method_id", "method_family", "method_flags", "text", "body",
                  "content"},
                 at);
    packet_model p;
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
        p.raw = true;
        p.content = bytes_of(j["content"], at / "content");
        if (!p.entity.empty() || p.state != 0 || !p.method.empty() || !p.body.empty())
            at.fail("\"content\" (raw content) excludes \"entity\", \"state\", \"method\" and "
                    "\"body\"");
    }
    p.flag = flag_of(j, "length", at);
    return p;
}

mesk::packet_builder builder_of(const packet_model &p) {
    mesk::packet_builder b;
    for (const mesk::modifier &m : p.routing)
        b.routing(m.oper, m.name, m.value, m.flag);
    if (p.raw) return b.raw_content(p.content).content_length(p.flag);
    for (const mesk::modifier &m : p.entity)
        b.entity(m.oper, m.name, m.value, m.flag);
    return b.state(p.state).method(p.method).body(p.body).content_length(p.flag);
}

const char *build_reason(const mesk::error &e) {
    if (e.source == mesk::error_source::layer) return "a value holding a newline needs its length";
    return e.code == MESK_RENDER_ERR_NAME     ? "a modifier has an empty name"
           : e.code == MESK_RENDER_ERR_METHOD ? "a body needs a method"
                                              : "the packet cannot be written";
}

std::string render(const packet_model &p) {
    std::string bytes;
    if (const mesk::error e = builder_of(p).append_to(bytes)) {
        const std::string what = std::string(e.name()) + ": " + build_reason(e);
        if (e.source == mesk::error_source::layer)
            throw input_error("the packet does not read back as given: " + what);
        throw input_error(what);
    }
    return bytes;
}

bool same_modifier(const mesk::modifier &given, const mesk::event &e) {
    return e.oper == given.oper && e.name == given.name && e.value == given.value;
}

// The written packet must read back as one packet with what was given.
void check_reads_back(const packet_model &p, const std::string &bytes) {
    mesk::reader_options options;
    options.raw_content = p.raw;
    options.max_value = options.max_buffered = bytes.size();
    mesk::stream_reader reader(options);
    reader.feed(bytes);
    reader.finish();
    std::size_t routing = 0, entity = 0, packets = 0;
    char state = 0;
    std::string method, body;
    bool same = true;
    while (const std::optional<mesk::event> e = reader.next()) {
        switch (e->kind) {
        case mesk::event_kind::routing:
            same = same && routing < p.routing.size() && same_modifier(p.routing[routing], *e);
            ++routing;
            break;
        case mesk::event_kind::entity:
            same = same && entity < p.entity.size() && same_modifier(p.entity[entity], *e);
            ++entity;
            break;
        case mesk::event_kind::state: state = e->oper; break;
        case mesk::event_kind::body:
            method = e->name;
            body = e->value;
            break;
        case mesk::event_kind::end: ++packets; break;
        }
    }
    if (const mesk::error &e = reader.status())
        throw input_error(std::string("does not read back: the packet as written: byte ") +
                          std::to_string(e.offset) + ": " + e.name());
    same = same && packets == 1 && routing == p.routing.size() && entity == p.entity.size() &&
           state == p.state && (p.raw ? body == p.content : method == p.method && body == p.body);
    if (!same)
        throw input_error("the packet does not read back as given (a value holding a newline "
                          "needs its length, a body holding \"\\n|\\n\" a content length, and "
                          "names, glyphs and the state operation must be what a reader takes)");
}

// The parser's message quotes the input it stopped at: its bytes outside printable ASCII are
// shown as \xHH so the message stays one clean line.
std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

} // namespace

int run_encode(const std::string &path, const std::string &output) {
    input_file input(path);
    output_file out(output);
    std::string line;
    std::uint64_t number = 0;
    try {
        while (input.read_line(line)) {
            ++number;
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            json j;
            try {
                j = json::parse(line);
            } catch (const json::parse_error &e) {
                std::string what = e.what();
                const std::size_t tag = what.find("] ");
                if (tag != std::string::npos) what.erase(0, tag + 2);
                throw input_error("invalid JSON: " + printable(what));
            }
            const packet_model p = packet_of(j);
            const std::string bytes = render(p);
            check_reads_back(p, bytes);
            out.text() += bytes;
            out.written();
        }
    } catch (const input_error &e) {
        out.close();
        throw input_error(input.name() + ": line " + std::to_string(number) + ": " + e.what());
    }
    out.close();
    return 0;
}

} // namespace mesk_tool
