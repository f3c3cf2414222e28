// mesk encode: JSON Lines in the shape decode --json writes, turned into wire packets with the
// assembly functions and renderers, each packet read back before it is written.
#include "escape.hpp"
#include "tool.hpp"
#include "values.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>

namespace mesk_tool {
namespace {

using json = nlohmann::ordered_json;

struct modifier_model {
    char oper = 0;
    std::string name;
    std::string value;
    mesk_length_mode flag = MESK_LENGTH_UNDECIDED;
};

// A packet as encode builds it, and as the check reads it back.
struct packet_model {
    std::vector<modifier_model> routing;
    std::vector<modifier_model> entity;
    char state = 0;
    std::string method;
    std::string body;
    std::string content;
    bool raw = false;
    mesk_length_mode flag = MESK_LENGTH_UNDECIDED;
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

mesk_length_mode flag_of(const json &object, const char *member, const field_error &at) {
    const auto found = object.find(member);
    if (found == object.end()) return MESK_LENGTH_UNDECIDED;
    if (!found->is_boolean()) (at / member).fail("must be true or false");
    return found->get<bool>() ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED;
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

bool same_element(const element &a, const element &b) {
    return a.type == b.type && a.value == b.value;
}

// A list from an array of elements or {"type": ..., "elems": [...]}, written and read back.
std::string list_bytes(const json &j, const field_error &at) {
    list_value list;
    const json *elems = &j;
    if (j.is_object()) {
        only_members(j, {"type", "elems"}, at);
        if (j.contains("type")) list.type = bytes_of(j["type"], at / "type");
        if (!j.contains("elems")) at.fail("needs \"elems\"");
        elems = &j["elems"];
    }
    if (!elems->is_array()) at.fail("must be an array of elements or an object with \"elems\"");
    for (std::size_t i = 0; i < elems->size(); ++i)
        list.elems.push_back(element_of((*elems)[i], (at / "elems")[i]));
    std::string bytes = render_list(list);
    list_value back;
    const auto error = read_list(bytes, back);
    bool same = !error && back.type == list.type && back.elems.size() == list.elems.size();
    for (std::size_t i = 0; same && i < list.elems.size(); ++i)
        same = same_element(back.elems[i], list.elems[i]);
    if (!same)
        at.fail("the list does not read back as given (a type must be a name; a value holding "
                "\"|\" needs its length)");
    return bytes;
}

// A dictionary from {"type": ..., "entries": [...]} or an object of keys to values.
std::string dict_bytes(const json &j, const field_error &at) {
    if (!j.is_object()) at.fail("must be an object");
    dict_value dict;
    if (j.contains("entries")) {
        only_members(j, {"type", "entries"}, at);
        if (j.contains("type")) dict.type = bytes_of(j["type"], at / "type");
        const json &entries = j["entries"];
        if (!entries.is_array()) (at / "entries").fail("must be an array");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const field_error here = (at / "entries")[i];
            const json &entry = entries[i];
            only_members(entry, {"key", "key_length", "type", "value", "length"}, here);
            dict_entry e;
            if (entry.contains("key")) e.key = bytes_of(entry["key"], here / "key");
            e.key_flag = flag_of(entry, "key_length", here);
            json value = json::object();
            for (const char *member : {"type", "value", "length"})
                if (entry.contains(member)) value[member] = entry[member];
            e.value = element_of(value, here);
            dict.entries.push_back(std::move(e));
        }
    } else {
        for (const auto &item : j.items())
            dict.entries.push_back({from_json_text(item.key()), MESK_LENGTH_UNDECIDED,
                                    element_of(item.value(), at / item.key())});
    }
    std::string bytes = render_dict(dict);
    dict_value back;
    const auto error = read_dict(bytes, back);
    bool same = !error && back.type == dict.type && back.entries.size() == dict.entries.size();
    for (std::size_t i = 0; same && i < dict.entries.size(); ++i)
        same = back.entries[i].key == dict.entries[i].key &&
               same_element(back.entries[i].value, dict.entries[i].value);
    if (!same)
        at.fail("the dictionary does not read back as given (a type must be a name; a key "
                "holding \"}\" or a value holding \"{\" needs its length)");
    return bytes;
}

modifier_model modifier_of(const json &j, bool entity, const field_error &at) {
    if (entity)
        only_members(
            j, {"oper", "name", "value", "list", "dict", "length", "family", "value_error"}, at);
    else
        only_members(j, {"oper", "name", "value"}, at);
    modifier_model m;
    if (!j.contains("oper")) at.fail("needs \"oper\"");
    m.oper = one_byte(j["oper"], at / "oper");
    if (!j.contains("name")) at.fail("needs \"name\"");
    m.name = bytes_of(j["name"], at / "name");
    const int values = j.contains("value") + j.contains("list") + j.contains("dict");
    if (values > 1) at.fail("holds more than one of \"value\", \"list\" and \"dict\"");
    if (j.contains("value")) m.value = bytes_of(j["value"], at / "value");
    if (j.contains("list")) m.value = list_bytes(j["list"], at / "list");
    if (j.contains("dict")) m.value = dict_bytes(j["dict"], at / "dict");
    m.flag = entity ? flag_of(j, "length", at) : MESK_LENGTH_OMITTED;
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
        std::vector<modifier_model> out;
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

std::vector<mesk_modifier> records(const std::vector<modifier_model> &models) {
    std::vector<mesk_modifier> out;
    for (const modifier_model &m : models) {
        mesk_modifier r{};
        r.name = {m.name.size(), m.name.data()};
        r.value = {m.value.size(), m.value.data()};
        r.flag = m.flag;
        r.oper = m.oper;
        out.push_back(r);
    }
    return out;
}

std::string render(const packet_model &p) {
    const std::vector<mesk_modifier> routing = records(p.routing);
    const std::vector<mesk_modifier> entity = records(p.entity);
    mesk_packet packet;
    if (p.raw)
        mesk_packet_init_raw(&packet, routing.data(), routing.size(), p.content.data(),
                             p.content.size(), p.flag);
    else
        mesk_packet_init(&packet, routing.data(), routing.size(), entity.data(), entity.size(),
                         p.method.data(), p.method.size(), p.body.data(), p.body.size(), p.state,
                         p.flag);
    std::string bytes(packet.length, '\0');
    const mesk_render_rc rc = mesk_render(&packet, bytes.data(), bytes.size());
    if (rc != MESK_RENDER_OK)
        throw input_error(std::string(mesk_render_rc_name(rc)) + ": " + mesk_render_rc_reason(rc));
    return bytes;
}

// Collects the packets of a stream as models.
class model_sink : public packet_events {
  public:
    explicit model_sink(bool raw) : raw_(raw) {}
    std::vector<packet_model> packets;

    void packet_begin(std::uint64_t, std::uint64_t) override { packets.emplace_back(); }
    void routing(char oper, std::string_view name, std::string_view value) override {
        packets.back().routing.push_back(
            {oper, std::string(name), std::string(value), MESK_LENGTH_OMITTED});
    }
    void state(char oper) override { packets.back().state = oper; }
    void entity_begin(char oper, std::string_view name, bool, std::uint64_t) override {
        packets.back().entity.push_back({oper, std::string(name), {}, MESK_LENGTH_UNDECIDED});
    }
    void entity_piece(std::string_view bytes) override {
        packets.back().entity.back().value.append(bytes);
    }
    void method(std::string_view name) override { packets.back().method = name; }
    void body_piece(std::string_view bytes) override {
        (raw_ ? packets.back().content : packets.back().body).append(bytes);
    }

  private:
    bool raw_;
};

bool same_modifiers(const std::vector<modifier_model> &a, const std::vector<modifier_model> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].oper != b[i].oper || a[i].name != b[i].name || a[i].value != b[i].value)
            return false;
    return true;
}

// The written packet must read back as one packet with what was given.
void check_reads_back(const packet_model &p, const std::string &bytes) {
    memory_source source(bytes);
    model_sink sink(p.raw);
    reader_options options;
    options.flags = p.raw ? MESK_PARSE_RAW_CONTENT : 0;
    options.name = "the packet as written";
    options.max_line = bytes.size() + 1;
    try {
        read_packets(source, sink, options);
    } catch (const input_error &e) {
        throw input_error(std::string("does not read back: ") + e.what());
    }
    const bool same = sink.packets.size() == 1 &&
                      same_modifiers(sink.packets[0].routing, p.routing) &&
                      same_modifiers(sink.packets[0].entity, p.entity) &&
                      sink.packets[0].state == p.state && sink.packets[0].method == p.method &&
                      sink.packets[0].body == p.body && sink.packets[0].content == p.content;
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

int run_encode(const std::string &input, const std::string &output) {
    std::ifstream file;
    std::istream *in = &std::cin;
    std::string name = "<stdin>";
    if (input != "-") {
        file.open(input, std::ios::binary);
        if (!file) throw io_error("cannot open " + input + ": " + std::strerror(errno));
        in = &file;
        name = input;
    }
    output_file out(output);
    std::string line;
    std::uint64_t number = 0;
    try {
        while (std::getline(*in, line)) {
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
        throw input_error(name + ": line " + std::to_string(number) + ": " + e.what());
    }
    if (in->bad()) throw io_error("cannot read " + name);
    out.close();
    return 0;
}

} // namespace mesk_tool
