// mesk decode and mesk check: a stream read in chunks and shown packet by packet.
#include "escape.hpp"
#include "tool.hpp"
#include "values.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace mesk_tool {

output_file::output_file(const std::string &path) : name_(path) {
    if (path == "-") {
        file_ = stdout;
        name_ = "<stdout>";
        return;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw io_error("cannot open " + path + ": " + std::strerror(errno));
}

output_file::~output_file() {
    if (file_ != stdout && file_ != nullptr) std::fclose(file_);
}

void output_file::flush() {
    if (pending_.empty()) return;
    if (std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
        throw io_error("cannot write " + name_ + ": " + std::strerror(errno));
    last_ = pending_.back();
    pending_.clear();
}

void output_file::close() {
    flush();
    const bool failed = std::fflush(file_) != 0 || std::ferror(file_);
    if (file_ != stdout) {
        const bool close_failed = std::fclose(file_) != 0;
        file_ = nullptr;
        if (close_failed && !failed)
            throw io_error("cannot write " + name_ + ": " + std::strerror(errno));
    }
    if (failed) throw io_error("cannot write " + name_ + ": " + std::strerror(errno));
}

namespace {

std::string_view row_key(const mesk_map_entry *table, std::uint64_t rows, std::int64_t id) {
    for (std::uint64_t i = 0; i < rows; ++i)
        if (table[i].value == id) return {table[i].key.data, table[i].key.length};
    return {};
}

} // namespace

std::string_view var_type_keyword(std::int64_t id) {
    return row_key(mesk_var_types, mesk_var_types_num, id);
}

std::string_view method_keyword(std::int64_t id) {
    return row_key(mesk_methods, mesk_methods_num, id);
}

std::int64_t var_family(std::string_view name) {
    return mesk_map_lookup(mesk_var_types, mesk_var_types_num, name.data(), name.size(), 1);
}

namespace {

// The variable names the templates' placeholders ask for.
const std::set<std::string, std::less<>> &template_names() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out;
        for (const mesk_string &t : mesk_templates) {
            const std::string_view text(t.data == nullptr ? "" : t.data, t.length);
            for (std::size_t open = text.find('['); open != std::string_view::npos;
                 open = text.find('[', open + 1)) {
                const std::size_t close = text.find(']', open + 1);
                if (close == std::string_view::npos) break;
                out.emplace(text.substr(open + 1, close - open - 1));
            }
        }
        return out;
    }();
    return names;
}

// One method's classification by mesk_method.
struct method_info {
    int id = 0;
    std::int32_t family = 0;
    std::int32_t flags = 0;
};

method_info classify(std::string_view method) {
    method_info m;
    m.id = mesk_method(method.data(), method.size(), &m.family, &m.flags);
    return m;
}

std::string hex_flags(std::int32_t flags) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(flags));
    return text;
}

// What both output formats keep of a packet while it is read: the entity modifier being read,
// with its value when it is to be expanded, and the values a template may name.
class packet_context {
  public:
    struct entity {
        std::string name;
        std::int64_t family = 0;
        bool expand = false;   // a list or dictionary value held whole to be expanded
        bool too_long = false; // a list or dictionary value too long to hold
        bool retain = false;   // named by a template
        std::string bytes;     // the value, when held
    };

    void clear() {
        entity_vars_.clear();
        routing_vars_.clear();
    }

    void routing(std::string_view name, std::string_view value) {
        if (value.size() <= template_value_limit && template_names().count(name) != 0)
            routing_vars_[std::string(name)] = std::string(value);
    }

    // `length` is the value's length, announced or (without one) that of the value.
    entity &begin_entity(std::string_view name, std::uint64_t length) {
        current_ = entity{};
        current_.name = name;
        current_.family = var_family(name);
        const bool structured =
            current_.family == MESK_VAR_TYPE_LIST || current_.family == MESK_VAR_TYPE_DICT;
        const bool small = length <= expand_limit;
        current_.expand = structured && small;
        current_.too_long = structured && !small;
        current_.retain = length <= template_value_limit && template_names().count(name) != 0;
        return current_;
    }

    void piece(std::string_view bytes) {
        if (current_.expand || current_.retain) current_.bytes.append(bytes);
    }

    entity &end_entity() {
        if (current_.retain) entity_vars_[current_.name] = current_.bytes;
        return current_;
    }

    entity &current() { return current_; }

    // The method's template filled from the entity variables, or the routing variables where
    // the entity header has none of that name; empty when the method has no template.
    std::string text(int method_id) const {
        if (method_id <= 0 || method_id > 32) return {};
        const mesk_string &tmpl = mesk_templates[method_id];
        if (tmpl.length == 0) return {};
        std::vector<char> room(4096);
        std::string out;
        mesk_text_state state{};
        state.tmpl = tmpl;
        state.open_delim = {1, "["};
        state.close_delim = {1, "]"};
        for (;;) {
            state.buffer = {room.size(), room.data()};
            const std::uint64_t cursor = state.cursor;
            const mesk_text_rc rc =
                mesk_text(&state, &packet_context::lookup, const_cast<packet_context *>(this));
            if (rc == MESK_TEXT_NO_SUBST) return {tmpl.data, tmpl.length};
            out.append(room.data(), state.written);
            if (rc == MESK_TEXT_COMPLETE) return out;
            // No room for the next piece: take what was written away, or give more room.
            if (state.written == 0 && state.cursor == cursor) room.resize(room.size() * 2);
            state.written = 0;
        }
    }

  private:
    static int lookup(void *context, const char *name, std::uint64_t length, mesk_string *value) {
        const auto &self = *static_cast<const packet_context *>(context);
        const std::string_view key(name, length);
        for (const auto *vars : {&self.entity_vars_, &self.routing_vars_}) {
            const auto found = vars->find(key);
            if (found != vars->end()) {
                *value = {found->second.size(), found->second.data()};
                return 0;
            }
        }
        return -1;
    }

    entity current_;
    std::map<std::string, std::string, std::less<>> entity_vars_;
    std::map<std::string, std::string, std::less<>> routing_vars_;
};

// The readable format; see `mesk decode --help`.
class readable_sink : public packet_events {
  public:
    readable_sink(output_file &out, bool raw) : out_(out), raw_(raw) {}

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
        packet_context::entity &e = context_.end_entity();
        std::string &out = line();
        if (e.family != 0) out += " (" + std::string(var_type_keyword(e.family)) + ')';
        out += '\n';
        if (e.too_long)
            out += "    not expanded: longer than " + std::to_string(expand_limit) + " bytes\n";
        if (e.expand) expand(e);
        out_.written();
    }

    void method(std::string_view name) override {
        const method_info m = classify(name);
        std::string &out = line();
        out += "  method " + std::string(name);
        if (m.id == MESK_METHOD_NONE) {
            out += ": not listed\n";
        } else {
            out += ": id " + std::to_string(m.id) + " (" + std::string(method_keyword(m.id)) +
                   "), family " + std::to_string(m.family) + " (" +
                   std::string(method_keyword(m.family)) + "), flags " + hex_flags(m.flags) + '\n';
        }
        const std::string text = context_.text(m.id);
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

// JSON Lines; see `mesk decode --help` and `mesk encode --help`.
class json_sink : public packet_events {
  public:
    json_sink(output_file &out, bool raw) : out_(out), raw_(raw) {}

    void packet_begin(std::uint64_t number, std::uint64_t offset) override {
        context_.clear();
        routing_open_ = entity_open_ = false;
        text() += "{\"packet\":" + std::to_string(number) + ",\"offset\":" + std::to_string(offset);
    }

    void routing(char oper, std::string_view name, std::string_view value) override {
        context_.routing(name, value);
        std::string &out = text();
        out += routing_open_ ? "," : ",\"routing\":[";
        routing_open_ = true;
        out += "{\"oper\":" + json_quote(std::string_view(&oper, 1)) +
               ",\"name\":" + json_quote(name) + ",\"value\":" + json_quote(value) + '}';
        out_.written();
    }

    void content(bool written, std::uint64_t length) override {
        close_routing();
        text() += std::string(",\"length\":") + (written ? "true" : "false");
        if (written) text() += ",\"content_length\":" + std::to_string(length);
    }

    void state(char oper) override {
        text() += ",\"state\":" + json_quote(std::string_view(&oper, 1));
    }

    void entity_begin(char oper, std::string_view name, bool counted,
                      std::uint64_t length) override {
        const packet_context::entity &e = context_.begin_entity(name, length);
        std::string &out = text();
        out += entity_open_ ? "," : ",\"entity\":[";
        entity_open_ = true;
        out += "{\"oper\":" + json_quote(std::string_view(&oper, 1)) +
               ",\"name\":" + json_quote(name) + ",\"length\":" + (counted ? "true" : "false");
        if (e.family != 0) out += ",\"family\":" + json_quote(var_type_keyword(e.family));
        if (!e.expand) {
            out += ",\"value\":";
            value_.begin();
        }
    }

    void entity_piece(std::string_view bytes) override {
        context_.piece(bytes);
        if (!context_.current().expand) value_.piece(bytes);
        out_.written();
    }

    void entity_end() override {
        const packet_context::entity &e = context_.end_entity();
        if (e.expand)
            expanded(e);
        else
            value_.end();
        text() += '}';
        out_.written();
    }

    void method(std::string_view name) override {
        close_arrays();
        const method_info m = classify(name);
        std::string &out = text();
        out += ",\"method\":" + json_quote(name) + ",\"method_id\":" + std::to_string(m.id) +
               ",\"method_family\":" + std::to_string(m.family) +
               ",\"method_flags\":" + std::to_string(m.flags);
        const std::string filled = context_.text(m.id);
        if (!filled.empty()) out += ",\"text\":" + json_quote(filled);
    }

    void body_piece(std::string_view bytes) override {
        if (!body_open_) {
            close_arrays();
            text() += raw_ ? ",\"content\":" : ",\"body\":";
            value_.begin();
            body_open_ = true;
        }
        value_.piece(bytes);
        out_.written();
    }

    void body_end() override {
        value_.end();
        body_open_ = false;
    }

    void packet_end(std::uint64_t end_offset) override {
        close_arrays();
        text() += ",\"end\":" + std::to_string(end_offset) + "}\n";
        out_.written();
    }

  private:
    std::string &text() { return out_.text(); }

    void close_routing() {
        if (routing_open_) text() += ']';
        routing_open_ = false;
    }

    void close_arrays() {
        close_routing();
        if (entity_open_) text() += ']';
        entity_open_ = false;
    }

    static std::string flag_json(mesk_length_mode flag) {
        return flag == MESK_LENGTH_REQUIRED ? "true" : "false";
    }

    static std::string element_json(const element &e) {
        std::string out = "{";
        if (!e.type.empty()) out += "\"type\":" + json_quote(e.type) + ',';
        return out + "\"value\":" + json_quote(e.value) + ",\"length\":" + flag_json(e.flag) + '}';
    }

    // A list or dictionary is written expanded when the assembly and renderer give back its
    // bytes exactly, so encode can rebuild it; otherwise as its bytes.
    void expanded(const packet_context::entity &e) {
        std::string &out = text();
        if (e.family == MESK_VAR_TYPE_LIST) {
            list_value list;
            const auto error = read_list(e.bytes, list);
            if (!error && render_list(list) == e.bytes) {
                out += ",\"list\":{";
                if (!list.type.empty()) out += "\"type\":" + json_quote(list.type) + ',';
                out += "\"elems\":[";
                for (std::size_t i = 0; i < list.elems.size(); ++i)
                    out += (i == 0 ? "" : ",") + element_json(list.elems[i]);
                out += "]}";
                return;
            }
            return as_bytes(e, error);
        }
        dict_value dict;
        const auto error = read_dict(e.bytes, dict);
        if (!error && render_dict(dict) == e.bytes) {
            out += ",\"dict\":{";
            if (!dict.type.empty()) out += "\"type\":" + json_quote(dict.type) + ',';
            out += "\"entries\":[";
            for (std::size_t i = 0; i < dict.entries.size(); ++i) {
                const dict_entry &entry = dict.entries[i];
                std::string value = element_json(entry.value);
                out += (i == 0 ? "{" : ",{") + std::string("\"key\":") + json_quote(entry.key) +
                       ",\"key_length\":" + flag_json(entry.key_flag) + ',' + value.substr(1);
            }
            out += "]}";
            return;
        }
        as_bytes(e, error);
    }

    void as_bytes(const packet_context::entity &e, const std::optional<value_error> &error) {
        std::string &out = text();
        out += ",\"value\":" + json_quote(e.bytes);
        if (error)
            out += ",\"value_error\":" +
                   json_quote(std::string(error->code) + " at byte " +
                              std::to_string(error->offset) + ": " + error->reason);
    }

    output_file &out_;
    bool raw_;
    packet_context context_;
    string_writer value_{out_.text(), string_writer::json};
    bool routing_open_ = false;
    bool entity_open_ = false;
    bool body_open_ = false;
};

} // namespace

int run_decode(const std::string &input, const std::string &output, const decode_options &options) {
    file_source source(input);
    output_file out(output);
    reader_options reader = options.reader;
    reader.name = source.name();
    const bool raw = (reader.flags & MESK_PARSE_RAW_CONTENT) != 0;
    try {
        if (options.json) {
            json_sink sink(out, raw);
            read_packets(source, sink, reader);
        } else {
            readable_sink sink(out, raw);
            read_packets(source, sink, reader);
        }
    } catch (const input_error &) {
        // What was read before the fault is shown, then the error.
        out.end_line();
        out.close();
        throw;
    }
    out.close();
    return 0;
}

int run_check(const std::vector<std::string> &inputs, const reader_options &options) {
    output_file out("-");
    for (const std::string &input : inputs) {
        file_source source(input);
        reader_options reader = options;
        reader.name = source.name();
        packet_events nothing;
        const stream_totals totals = read_packets(source, nothing, reader);
        out.text() += source.name() + ": " + std::to_string(totals.packets) +
                      (totals.packets == 1 ? " packet, " : " packets, ") +
                      std::to_string(totals.bytes) + " bytes\n";
        out.flush();
    }
    out.close();
    return 0;
}

} // namespace mesk_tool
