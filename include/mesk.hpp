/*
 * mesk.hpp: a header-only C++17 layer over the C API of mesk.h (C++20 adds range concepts).
 *
 * Sending: packet_builder holds modifiers, method and body (or raw content), checks them with
 * mesk_packet_check and renders them into a std::string or a caller's buffer; list_builder and
 * dict_builder render values for modifiers. A builder refuses, with an error naming the fault
 * and where it is, anything that would not read back exactly as given.
 * Receiving: packet_reader owns its buffer, takes input of any size with feed() and yields
 * whole packets (mesk::packet) together with the bytes each came in; stream_reader yields the
 * same stream as events, values joined across pieces or, on request, long values as pieces.
 * Both keep within a maximum value size and a maximum buffered size.
 * Values: parse_list, parse_dict, parse_index and parse_updates read a value held whole and
 * return its items with the error that stopped them; list_view, dict_view, index_view and
 * update_view are the input ranges underneath.
 * Names: method_info classifies a method keyword, lookup() and keyword_of() search the keyword
 * tables, fill_template() fills a message template, append_packet_id() writes the list that
 * identifies a packet, and uniform splits a uniform into its parts.
 * Connections: output_queue holds the bytes still to send, for non-blocking writes.
 *
 *   mesk::packet_reader reader;                 // a relay's loop
 *   reader.feed(chunk);
 *   while (std::optional<mesk::packet> p = reader.next())
 *       if (std::optional<std::string_view> to = p->routing_value("_target"))
 *           send(*to, reader.bytes());           // forwarded byte for byte
 *   if (reader.status()) close();
 *
 * Nothing here throws on its own (only std::bad_alloc from the standard containers, and what
 * a caller's template lookup throws, can escape): failures are `mesk::error` values carrying
 * the result code, its name and the byte offset where the fault was found. std::string_view
 * stands wherever the C API takes or gives a mesk_string; views handed out point into the
 * caller's text or into the reader's buffer and are valid as each class says.
 */
#ifndef MESK_HPP
#define MESK_HPP

#include "mesk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mesk {

/* ==========================================================================================
 * Byte ranges
 * ========================================================================================== */

inline std::string_view to_view(const mesk_string &s) noexcept {
    return s.length == 0 ? std::string_view{} : std::string_view{s.data, s.length};
}

inline mesk_string to_mesk(std::string_view s) noexcept {
    return mesk_string{s.size(), s.data()};
}

/* ==========================================================================================
 * Errors
 * ========================================================================================== */

// The family of result codes an error's code belongs to; the values are mesk_error_source's.
enum class error_source : std::uint8_t {
    none = MESK_ERROR_SOURCE_NONE,                 // no error
    render = MESK_ERROR_SOURCE_RENDER,             // mesk_render_rc
    parse = MESK_ERROR_SOURCE_PARSE,               // mesk_parse_rc
    parse_list = MESK_ERROR_SOURCE_PARSE_LIST,     // mesk_parse_list_rc
    parse_dict = MESK_ERROR_SOURCE_PARSE_DICT,     // mesk_parse_dict_rc
    parse_index = MESK_ERROR_SOURCE_PARSE_INDEX,   // mesk_parse_index_rc
    parse_update = MESK_ERROR_SOURCE_PARSE_UPDATE, // mesk_parse_update_rc, index codes passed on
    uniform = MESK_ERROR_SOURCE_UNIFORM,           // mesk_uniform_rc
    layer = MESK_ERROR_SOURCE_LAYER,               // mesk::errc: found by this C++ layer
    check = MESK_ERROR_SOURCE_CHECK,               // mesk_packet_check_rc: would not read back
};

// Faults found by this layer rather than by the C API, one XX(value, name, reason) row each,
// as the C header lists its families. unframed_value: the packet builder now reports
// MESK_PACKET_CHECK_ERR_UNFRAMED instead. unframed_element: the byte that would end the value
// or key is "|", "{" or "}".
#define MESK_ERRC_MAP(XX)                                                                          \
    XX(-1, value_limit, "a value is longer than the reader's maximum value size")                  \
    XX(-2, buffer_limit, "an unfinished element holds more than the maximum buffered size")        \
    XX(-3, truncated, "the input ends inside a packet, an element or an announced value")          \
    XX(-4, unframed_value, "a modifier value holds a newline but no length is written for it")     \
    XX(-5, bad_type, "a list, dictionary or element type keyword that is not a name")              \
    XX(-6, unframed_element,                                                                       \
       "a value or key written without its length holds the byte that would end it")               \
    XX(-7, name_limit, "a modifier name or method is longer than the reader's maximum name size")  \
    XX(-8, digits_limit, "a length is written with more digits than the reader's maximum")

enum class errc : std::int32_t {
    MESK_ERRC_MAP(MESK_ENUMERATOR)
};

// A failure as a value: which family, which code, and the byte offset of the fault in the
// stream or text read (0 for uniforms, whose C call reports no position). Builders say where
// in what they were given: for a packet, `place` (a mesk_packet_place), `index` (the modifier)
// and `field` (a mesk_packet_field), with `offset` inside that field; for a list or dictionary,
// `index` is the element or entry. It tests true when it holds an error.
struct [[nodiscard]] error {
    error_source source = error_source::none;
    std::int32_t code = 0;
    std::uint64_t offset = 0;
    std::int32_t place = MESK_PACKET_PLACE_NONE;
    std::int32_t field = MESK_PACKET_FIELD_NONE;
    std::size_t index = 0;

    explicit operator bool() const noexcept { return source != error_source::none; }

    // The code's name, such as "MESK_PARSE_ERR_TAB" or "mesk::errc::value_limit"; a static text.
    const char *name() const noexcept { return texts().name; }

    // A one-line reason for the code, such as "a modifier name or its length is not followed
    // by a tab"; a static text.
    const char *reason() const noexcept { return texts().reason; }

    // Where a packet check found the fault, in words: "routing modifier 0, name, byte 3",
    // "method, byte 5", "body"; empty for other errors.
    std::string where() const {
        if (source != error_source::check) return {};
        // A place or field the C API has no name for is left out, as is none.
        const bool known_place = place != MESK_PACKET_PLACE_NONE &&
                                 std::strcmp(mesk_packet_place_name(place), "(unknown)") != 0;
        const bool known_field = field != MESK_PACKET_FIELD_NONE &&
                                 std::strcmp(mesk_packet_field_name(field), "(unknown)") != 0;
        std::string out = known_place ? mesk_packet_place_description(place) : "packet";
        if (place == MESK_PACKET_PLACE_ROUTING || place == MESK_PACKET_PLACE_ENTITY)
            out += " " + std::to_string(index);
        if (known_field) out += std::string(", ") + mesk_packet_field_description(field);
        const bool at_byte = field != MESK_PACKET_FIELD_OPER && field != MESK_PACKET_FIELD_FLAG &&
                             place != MESK_PACKET_PLACE_STATE &&
                             code != MESK_PACKET_CHECK_ERR_NO_METHOD;
        if (at_byte && (offset != 0 || code != MESK_PACKET_CHECK_ERR_NAME))
            out += ", byte " + std::to_string(offset);
        return out;
    }

    friend bool operator==(const error &a, const error &b) noexcept {
        return a.source == b.source && a.code == b.code && a.offset == b.offset;
    }
    friend bool operator!=(const error &a, const error &b) noexcept { return !(a == b); }

  private:
    struct code_texts {
        const char *name;
        const char *reason;
    };

    // The C API's texts for its families; this layer's own codes from their list.
    code_texts texts() const noexcept {
        if (source != error_source::layer) {
            const auto family = static_cast<std::int32_t>(source);
            return {mesk_error_name(family, code), mesk_error_reason(family, code)};
        }
        switch (static_cast<errc>(code)) {
#define MESK_ERRC_TEXTS(value, name, reason)                                                       \
    case errc::name: return {"mesk::errc::" #name, reason};
            MESK_ERRC_MAP(MESK_ERRC_TEXTS)
#undef MESK_ERRC_TEXTS
        }
        return {"(unknown)", "unknown result code"};
    }
};

inline error layer_error(errc code, std::uint64_t offset = 0) noexcept {
    return error{error_source::layer, static_cast<std::int32_t>(code), offset};
}

/* ==========================================================================================
 * Builders
 *
 * Every builder checks what it is given against the rules a reader applies and refuses input
 * that would not read back exactly as given: it never renders bytes that read back as
 * something else. A refusal is an error naming the problem and where it is.
 * ========================================================================================== */

// Whether a length prefix is written; undecided lets the assembly decide (a modifier's
// undecided flag counts as required, as in the C API).
enum class length_mode : std::int32_t {
    undecided = MESK_LENGTH_UNDECIDED,
    required = MESK_LENGTH_REQUIRED,
    omitted = MESK_LENGTH_OMITTED
};

namespace detail {

inline mesk_length_mode c_mode(length_mode mode) noexcept {
    return static_cast<mesk_length_mode>(mode);
}

inline length_mode written_mode(bool written) noexcept {
    return written ? length_mode::required : length_mode::omitted;
}

// Renders a record whose `length` is current, through `render`, at the end of `out`.
template <class Record, class Render>
mesk_render_rc append_rendered(const Record &record, Render render, std::string &out) {
    const std::size_t start = out.size();
    out.resize(start + record.length);
    const mesk_render_rc rc = render(&record, out.data() + start, record.length);
    if (rc != MESK_RENDER_OK) out.resize(start);
    return rc;
}

template <class Record, class Render>
error render_into(const Record &record, Render render, char *buffer, std::size_t capacity,
                  std::size_t &written) noexcept {
    written = 0;
    const mesk_render_rc rc = render(&record, buffer, capacity);
    if (rc != MESK_RENDER_OK) return error{error_source::render, rc, 0};
    written = record.length;
    return {};
}

// Whether `keyword` is empty or a name (letters, digits and "_"), as readers accept types.
inline bool is_name_or_empty(std::string_view keyword) noexcept {
    for (char c : keyword) {
        const bool name_char =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!name_char) return false;
    }
    return true;
}

// A value or key written without its length ends at the byte `end`; an undecided flag gets
// its length wherever `end` occurs, so only an omitted one can hold it.
inline bool unframed(std::string_view value, length_mode flag, char end) noexcept {
    return flag == length_mode::omitted && value.find(end) != std::string_view::npos;
}

} // namespace detail

// A modifier as a builder or a packet keeps it: its own copies of name and value. In a packet
// read from a stream, `flag` is required when a value length was written, else omitted.
struct modifier {
    char oper = ':';
    std::string name;
    std::string value;
    length_mode flag = length_mode::undecided;
};

// A whole packet, as the packet reader yields it and a packet_builder rebuilds it.
struct packet {
    std::vector<modifier> routing;
    char state = 0; // the state operation glyph ("=" or "?"), 0 for none
    std::vector<modifier> entity;
    std::string method;
    std::string body; // the body; read with reader_options::raw_content, the whole content
    bool raw = false; // read with raw_content: `body` is the content, undivided
    // Whether the content-length line held the length (omitted also for a packet without
    // content), and the length it held.
    length_mode content_length = length_mode::omitted;
    std::uint64_t content_size = 0;
    std::uint64_t offset = 0; // stream offset of the packet's first byte
    std::uint64_t end = 0;    // stream offset just past its terminator line

    // The first routing or entity modifier of that name, or nullptr.
    const modifier *find_routing(std::string_view name) const noexcept {
        return find(routing, name);
    }
    const modifier *find_entity(std::string_view name) const noexcept { return find(entity, name); }
    // The value of the first routing or entity modifier of that name, or nothing.
    std::optional<std::string_view> routing_value(std::string_view name) const noexcept {
        const modifier *m = find_routing(name);
        return m == nullptr ? std::nullopt : std::optional<std::string_view>(m->value);
    }
    std::optional<std::string_view> entity_value(std::string_view name) const noexcept {
        const modifier *m = find_entity(name);
        return m == nullptr ? std::nullopt : std::optional<std::string_view>(m->value);
    }

  private:
    static const modifier *find(const std::vector<modifier> &header,
                                std::string_view name) noexcept {
        for (const modifier &m : header)
            if (m.name == name) return &m;
        return nullptr;
    }
};

// One list element, as a view reads it and a list_builder adds it. Its views point into the
// text read.
struct list_element {
    std::string_view type; // empty for none
    std::string_view value;
    bool length_written = false; // the value came with its length
};

// One dictionary entry, as a view reads it and a dict_builder adds it.
struct dict_entry {
    std::string_view key;
    std::string_view type; // the value's type, empty for none
    std::string_view value;
    bool key_length_written = false; // the key came with its length
    bool length_written = false;     // the value came with its length
};

namespace detail {

// What list_builder and dict_builder share: the first refusal, which stays until clear() and
// stops the builder from rendering, and rendering, with the two-phase C API, the record that
// the builder's assemble() fills, through its render_record function.
template <class Builder> class value_builder {
  public:
    // The first input refused, or no error: errc::bad_type or errc::unframed_element with the
    // element's or entry's index.
    const error &status() const noexcept { return error_; }

    // Bytes of the value as rendered.
    std::size_t size() const {
        typename Builder::records r;
        return self().assemble(r).length;
    }

    // Appends the value to `out`; on a refusal `out` is unchanged and the error is returned.
    error append_to(std::string &out) const {
        if (error_) return error_;
        typename Builder::records r;
        append_rendered(self().assemble(r), Builder::render_record, out);
        return {};
    }

    // The value's bytes; empty when the builder refused input (see status()). A packet_builder
    // given the builder itself passes the refusal on instead.
    std::string str() const {
        std::string out;
        (void)append_to(out);
        return out;
    }

    error render(char *buffer, std::size_t capacity, std::size_t &written) const {
        written = 0;
        if (error_) return error_;
        typename Builder::records r;
        return render_into(self().assemble(r), Builder::render_record, buffer, capacity, written);
    }

  protected:
    // Keeps the first refusal; the item is not added.
    bool refuse(errc code, std::size_t index) {
        if (!error_) {
            error_ = layer_error(code);
            error_.index = index;
        }
        return false;
    }
    bool accept_type(std::string_view type, std::size_t index) {
        return is_name_or_empty(type) || refuse(errc::bad_type, index);
    }
    error error_;

  private:
    const Builder &self() const noexcept { return static_cast<const Builder &>(*this); }
};

} // namespace detail

// Renders a list value: its type keyword, then one element per add(). Type keywords must be
// names; a value written without its length must not hold "|".
class list_builder : public detail::value_builder<list_builder> {
  public:
    explicit list_builder(std::string_view type = {}) { this->type(type); }

    list_builder &type(std::string_view type) {
        if (accept_type(type, 0)) type_.assign(type);
        return *this;
    }

    // An element; an undecided flag writes the length when the value needs it.
    list_builder &add(std::string_view value, std::string_view type = {},
                      length_mode flag = length_mode::undecided) {
        const std::size_t index = elems_.size();
        if (!accept_type(type, index)) return *this;
        if (detail::unframed(value, flag, '|')) {
            refuse(errc::unframed_element, index);
            return *this;
        }
        elems_.push_back({std::string(type), std::string(value), flag});
        return *this;
    }

    // An element as read: written again with its length exactly when it came with one.
    list_builder &add(const list_element &e) {
        return add(e.value, e.type, detail::written_mode(e.length_written));
    }

    std::size_t count() const noexcept { return elems_.size(); }
    void clear() { *this = list_builder(); }

  private:
    friend class detail::value_builder<list_builder>;
    static constexpr auto render_record = mesk_render_list;

    struct element {
        std::string type, value;
        length_mode flag;
    };
    struct records {
        std::vector<mesk_elem> elems;
        mesk_list list{};
    };

    const mesk_list &assemble(records &r) const {
        r.elems.reserve(elems_.size());
        for (const element &e : elems_) {
            mesk_elem c{};
            c.type = to_mesk(e.type);
            c.value = to_mesk(e.value);
            c.flag = detail::c_mode(e.flag);
            r.elems.push_back(c);
        }
        mesk_list_init(&r.list, r.elems.data(), r.elems.size());
        r.list.type = to_mesk(type_);
        mesk_list_length_set(&r.list);
        return r.list;
    }

    std::string type_;
    std::vector<element> elems_;
};

// Renders a dictionary value: its type keyword, then one entry per add(). Type keywords must
// be names; a key written without its length must not hold "}", a value not "{".
class dict_builder : public detail::value_builder<dict_builder> {
  public:
    explicit dict_builder(std::string_view type = {}) { this->type(type); }

    dict_builder &type(std::string_view type) {
        if (accept_type(type, 0)) type_.assign(type);
        return *this;
    }

    // An entry; undecided flags write the lengths where key or value need them.
    dict_builder &add(std::string_view key, std::string_view value, std::string_view type = {},
                      length_mode key_flag = length_mode::undecided,
                      length_mode value_flag = length_mode::undecided) {
        const std::size_t index = entries_.size();
        if (!accept_type(type, index)) return *this;
        if (detail::unframed(key, key_flag, '}') || detail::unframed(value, value_flag, '{')) {
            refuse(errc::unframed_element, index);
            return *this;
        }
        entries_.push_back(
            {std::string(key), std::string(type), std::string(value), key_flag, value_flag});
        return *this;
    }

    // An entry as read: key and value written again with their lengths exactly when they came
    // with them.
    dict_builder &add(const dict_entry &e) {
        return add(e.key, e.value, e.type, detail::written_mode(e.key_length_written),
                   detail::written_mode(e.length_written));
    }

    std::size_t count() const noexcept { return entries_.size(); }
    void clear() { *this = dict_builder(); }

  private:
    friend class detail::value_builder<dict_builder>;
    static constexpr auto render_record = mesk_render_dict;

    struct entry {
        std::string key, type, value;
        length_mode key_flag, value_flag;
    };
    struct records {
        std::vector<mesk_dict_entry> entries;
        mesk_dict dict{};
    };

    const mesk_dict &assemble(records &r) const {
        r.entries.reserve(entries_.size());
        for (const entry &e : entries_) {
            mesk_dict_entry c{};
            c.key.value = to_mesk(e.key);
            c.key.flag = detail::c_mode(e.key_flag);
            c.value.type = to_mesk(e.type);
            c.value.value = to_mesk(e.value);
            c.value.flag = detail::c_mode(e.value_flag);
            r.entries.push_back(c);
        }
        mesk_dict_init(&r.dict, r.entries.data(), r.entries.size());
        r.dict.type = to_mesk(type_);
        mesk_dict_length_set(&r.dict);
        return r.dict;
    }

    std::string type_;
    std::vector<entry> entries_;
};

// Holds a packet to send and renders it with the two-phase C API. Every setter copies its
// bytes, so the builder may outlive them; it is copyable and may be rendered many times.
// Before rendering, mesk_packet_check tells whether the packet reads back exactly as given;
// if not, nothing is written and the error says what is wrong and where.
class packet_builder {
  public:
    packet_builder() = default;

    // The packet as read: rebuilt with the same modifiers, length prefixes, state operation,
    // method and body (or raw content), it renders the bytes the library writes for it, which
    // are the bytes read whenever the sender wrote them as this library does.
    explicit packet_builder(const packet &p) {
        routing_ = p.routing;
        if (p.raw) {
            raw_ = p.body;
        } else {
            entity_ = p.entity;
            stateop_ = p.state;
            method_ = p.method;
            body_ = p.body;
        }
        flag_ = p.content_length;
    }

    // A routing modifier; routing values never carry a length, so the flag defaults to omitted.
    packet_builder &routing(char oper, std::string_view name, std::string_view value,
                            length_mode flag = length_mode::omitted) {
        routing_.push_back({oper, std::string(name), std::string(value), flag});
        return *this;
    }

    // An entity modifier; an undecided flag writes the value's length.
    packet_builder &entity(char oper, std::string_view name, std::string_view value,
                           length_mode flag = length_mode::undecided) {
        entity_.push_back({oper, std::string(name), std::string(value), flag});
        return *this;
    }

    // An entity modifier whose value a list or dictionary builder renders; a refusal of that
    // builder becomes this builder's error.
    template <class Value>
    packet_builder &entity(char oper, std::string_view name,
                           const detail::value_builder<Value> &value,
                           length_mode flag = length_mode::undecided) {
        if (value.status() && !pending_) pending_ = value.status();
        return entity(oper, name, std::string_view(value.str()), flag);
    }

    // The state operation glyph ("=" or "?"), 0 for none.
    packet_builder &state(char oper) noexcept {
        stateop_ = oper;
        return *this;
    }

    packet_builder &method(std::string_view method) {
        method_.assign(method);
        return *this;
    }

    packet_builder &body(std::string_view body) {
        body_.assign(body);
        return *this;
    }

    // Raw content written as it is; when not empty it replaces entity modifiers, state
    // operation, method and body.
    packet_builder &raw_content(std::string_view content) {
        raw_.assign(content);
        return *this;
    }

    // Whether the content length is written; undecided lets the assembly decide.
    packet_builder &content_length(length_mode flag) noexcept {
        flag_ = flag;
        return *this;
    }

    // Forgets everything set so far.
    void clear() { *this = packet_builder(); }

    const std::vector<modifier> &routing_modifiers() const noexcept { return routing_; }
    const std::vector<modifier> &entity_modifiers() const noexcept { return entity_; }

    // Bytes of the packet as rendered.
    std::size_t size() const {
        records r;
        return assemble(r).length;
    }

    // Whether the packet reads back exactly as given: no error, or the check's code (source
    // error_source::check) with place, index, field and offset, or the refusal of a value
    // builder given to entity().
    error check() const {
        if (pending_) return pending_;
        records r;
        return check(assemble(r));
    }

    // Appends the packet to `out`. On an error `out` is unchanged (see check()).
    error append_to(std::string &out) const {
        if (pending_) return pending_;
        records r;
        const mesk_packet &packet = assemble(r);
        if (error e = check(packet)) return e;
        const mesk_render_rc rc = detail::append_rendered(packet, mesk_render, out);
        return rc == MESK_RENDER_OK ? error{} : error{error_source::render, rc, 0};
    }

    // Renders into `buffer`; `written` receives the packet's size on success, else 0. A buffer
    // shorter than size() gives MESK_RENDER_ERR_BUFFER and stays untouched.
    error render(char *buffer, std::size_t capacity, std::size_t &written) const {
        written = 0;
        if (pending_) return pending_;
        records r;
        const mesk_packet &packet = assemble(r);
        if (error e = check(packet)) return e;
        return detail::render_into(packet, mesk_render, buffer, capacity, written);
    }

    // Calls `f` with the assembled C record (valid during the call only), for the C API.
    template <class F> decltype(auto) with_record(F &&f) const {
        records r;
        return f(static_cast<const mesk_packet &>(assemble(r)));
    }

  private:
    struct records {
        std::vector<mesk_modifier> routing, entity;
        mesk_packet packet{};
    };

    static error check(const mesk_packet &packet) noexcept {
        mesk_packet_check_result where{};
        if (mesk_packet_check(&packet, &where) == MESK_PACKET_CHECK_OK) return {};
        error e{error_source::check, where.code, where.offset};
        e.place = where.place;
        e.field = where.field;
        e.index = where.index;
        return e;
    }

    static void fill(const std::vector<modifier> &from, std::vector<mesk_modifier> &to) {
        to.reserve(from.size());
        for (const modifier &m : from) {
            mesk_modifier c{};
            c.name = to_mesk(m.name);
            c.value = to_mesk(m.value);
            c.flag = detail::c_mode(m.flag);
            c.oper = m.oper;
            to.push_back(c);
        }
    }

    const mesk_packet &assemble(records &r) const {
        fill(routing_, r.routing);
        if (!raw_.empty()) {
            mesk_packet_init_raw(&r.packet, r.routing.data(), r.routing.size(), raw_.data(),
                                 raw_.size(), detail::c_mode(flag_));
            return r.packet;
        }
        fill(entity_, r.entity);
        mesk_packet_init(&r.packet, r.routing.data(), r.routing.size(), r.entity.data(),
                         r.entity.size(), method_.data(), method_.size(), body_.data(),
                         body_.size(), stateop_, detail::c_mode(flag_));
        return r.packet;
    }

    std::vector<modifier> routing_, entity_;
    std::string method_, body_, raw_;
    char stateop_ = 0;
    length_mode flag_ = length_mode::undecided;
    error pending_; // a value builder's refusal
};

/* ==========================================================================================
 * Stream reader
 * ========================================================================================== */

enum class event_kind : std::uint8_t {
    routing = 0, // a routing modifier: oper, name, value
    state = 1,   // the state operation line: oper ("=" or "?")
    entity = 2,  // an entity modifier: oper, name, value
    body = 3,    // the method in `name` (empty under raw content) and the body in `value`
    end = 4      // the end of the packet
};

// How much of its value an event carries; anything but `whole` only in pieces mode.
enum class piece : std::uint8_t {
    whole = 0,
    first = 1,
    more = 2,
    last = 3
};

// One event. Its views point into the reader and stay valid until the next call of feed(),
// next(), finish() or reset() on it.
struct event {
    event_kind kind = event_kind::end;
    piece part = piece::whole;
    char oper = 0;
    std::string_view name;
    std::string_view value;
    std::uint64_t offset = 0; // stream offset of the value (of the line for state and end)
    // Entity: a value length was written. Body and end: the content-length line held the
    // length, which is then in `content_length`.
    bool length_written = false;
    std::uint64_t content_length = 0;
};

struct reader_options {
    std::size_t max_value = std::size_t{1} << 20;     // longest value or body held whole (1 MiB)
    std::size_t max_buffered = std::size_t{16} << 20; // most bytes held for unfinished input
    bool raw_content = false;                         // hand the content out as the body, unsplit
    bool pieces = false; // pass values that arrive in pieces through as pieces
    std::size_t max_name = 256;  // longest modifier name or method
    std::size_t max_digits = 20; // most digits of a length: any 64-bit length fits in 20
};

namespace detail {

// The stream reader's bytes, grown with realloc: the allocator may then move a large buffer's
// pages instead of copying them, so growing does not hold the old and the new buffer at once.
class byte_buffer {
  public:
    byte_buffer() noexcept = default;
    byte_buffer(const byte_buffer &other) { assign(other); }
    byte_buffer &operator=(const byte_buffer &other) {
        if (this != &other) assign(other);
        return *this;
    }
    ~byte_buffer() { std::free(data_); }

    const char *data() const noexcept { return data_ != nullptr ? data_ : ""; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    void clear() noexcept { size_ = 0; }

    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        void *grown = std::realloc(data_, capacity);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char *>(grown);
        capacity_ = capacity;
    }
    // Appends within the capacity reserved.
    void append(std::string_view bytes) noexcept {
        if (bytes.empty()) return;
        std::memcpy(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void drop_front(std::size_t n) noexcept {
        if (n != size_) std::memmove(data_, data_ + n, size_ - n);
        size_ -= n;
    }

  private:
    void assign(const byte_buffer &other) {
        clear();
        reserve(other.size_);
        append(std::string_view(other.data(), other.size_));
    }

    char *data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

} // namespace detail

// Reads packets from a byte stream of any size: feed() appends input, next() yields the next
// event or nothing when it needs more input or has stopped on an error (see status()).
//
// Values and bodies are joined across pieces and handed out whole, up to max_value bytes;
// names hold at most max_name bytes and lengths at most max_digits digits. Each limit holds
// while its element is still arriving: the byte fed beyond it stops the reader with
// errc::value_limit, name_limit or digits_limit at the element's first byte, as when the
// element comes whole (announced lengths are refused as soon as they are read). When the input
// held for an element that is not complete yet exceeds max_buffered bytes, the reader stops
// with errc::buffer_limit. With `pieces`, values whose length is announced (entity values with
// a length, bodies under a content length) are passed through as first, further and last
// pieces instead, none of them empty, whatever their size.
//
// Cost: an element cut by the end of the input is read again from its start, so the parser is
// called again only once a byte that can end it has been fed (mesk_parse_waiting), and each
// byte fed is looked at a bounded number of times: the work is proportional to the input,
// whatever the sizes of the pieces. The buffer grows by doubling, but while an element is
// pending never past max_buffered bytes and one more: a peer that passes a limit is refused
// before it costs more memory than the limit allows.
//
// The loop: feed(chunk); while (auto e = reader.next()) use(*e); at the end of input finish(),
// drain next() again, and check status(). Input fed but not yet read with next() is held too.
class stream_reader {
  public:
    explicit stream_reader(reader_options options = {}) : options_(options) { reset(); }

    // Starts over with an empty stream; the options stay.
    void reset() {
        mesk_parse_state_init(&state_, options_.raw_content ? MESK_PARSE_RAW_CONTENT : 0);
        buffer_.clear();
        base_ = parse_base_ = packet_start_ = wait_from_ = length_line_ = 0;
        stale_.set = true;
        waiting_ = finished_ = joining_ = length_seen_ = false;
        error_ = {};
    }

    void feed(std::string_view bytes) {
        if (error_ || bytes.empty()) return;
        stale_.set = true;
        if (!waiting_) {
            append(bytes);
            return;
        }
        // Take in no more than lets the pending element pass max_buffered by one byte before
        // looking at the new bytes: if they do not end it, the rest is never needed.
        const std::size_t held = buffered();
        const std::size_t below = held < options_.max_buffered ? options_.max_buffered - held : 0;
        const std::size_t room = below < bytes.size() ? below + 1 : bytes.size();
        append(bytes.substr(0, room));
        waiting_ = !worth_a_call();
        if (bytes.size() > room && !waiting_ && !past_a_limit_) append(bytes.substr(room));
    }

    // No more input: next() then reports errc::truncated if the stream ends inside a packet.
    void finish() noexcept {
        finished_ = true;
        waiting_ = false;
    }

    std::optional<event> next() {
        while (!error_ && !waiting_) {
            if (stale_.set) {
                const std::uint64_t at = position();
                const std::size_t start = static_cast<std::size_t>(at - base_);
                mesk_parse_buffer_set(&state_, buffer_.data() + start, buffer_.size() - start);
                parse_base_ = at;
                stale_.set = false;
            }
            note_length_line();
            char oper = 0;
            mesk_string name{0, nullptr}, value{0, nullptr};
            const mesk_parse_rc rc = mesk_parse(&state_, &oper, &name, &value);
            if (const error e = length_digits(rc)) {
                fail(e);
                break;
            }
            if (std::optional<event> e = handle(rc, oper, name, value)) return e;
        }
        return std::nullopt;
    }

    // The error that stopped the reader, if any; it stays until reset().
    const error &status() const noexcept { return error_; }
    const reader_options &options() const noexcept { return options_; }
    // Stream offset of the next byte the parser examines.
    std::uint64_t position() const noexcept { return parse_base_ + state_.cursor; }
    // Bytes of input held: unread input and an unfinished element or joined value.
    std::size_t buffered() const noexcept {
        return static_cast<std::size_t>(base_ + buffer_.size() - keep_from());
    }
    // Whether the reader stands between packets with nothing held.
    bool idle() const noexcept { return !joining_ && buffered() == 0 && between_packets(); }
    // The input held from stream offset `from` to the end of what was fed; empty when `from`
    // lies outside it. Input from position() on stays held; what lies before it may be
    // dropped by the next feed(). With held() a caller can show or forward the input it read.
    std::string_view held(std::uint64_t from) const noexcept {
        if (from < base_ || from > base_ + buffer_.size()) return {};
        return std::string_view(buffer_.data(), buffer_.size()).substr(static_cast<std::size_t>(from - base_));
    }
    // The C parser's record as the last event left it, for what events do not carry: the
    // part being read, whether the packet's content length and the last entity value's
    // length were written and their values, and where the element being read began
    // (position() - (cursor - element_start)).
    const mesk_parse_state &parser() const noexcept { return state_; }

  private:
    std::optional<event> handle(mesk_parse_rc rc, char oper, const mesk_string &name,
                                const mesk_string &value) {
        switch (rc) {
        case MESK_PARSE_NEED_MORE: need_more(); return std::nullopt;
        case MESK_PARSE_ROUTING_MODIFIER: return whole(event_kind::routing, oper, name, value);
        case MESK_PARSE_ENTITY_MODIFIER: return whole(event_kind::entity, oper, name, value);
        case MESK_PARSE_STATE_QUESTION:
        case MESK_PARSE_STATE_EQUALS: {
            event e;
            e.kind = event_kind::state;
            e.oper = oper;
            e.offset = position() - 1;
            return e;
        }
        case MESK_PARSE_ENTITY_FIRST: return begin(event_kind::entity, oper, name, value);
        case MESK_PARSE_BODY_FIRST:
            // After an empty first piece the body may begin again, without the method.
            if (joining_) return more(value, false);
            return begin(event_kind::body, 0, name, value);
        case MESK_PARSE_ENTITY_MORE:
        case MESK_PARSE_BODY_MORE: return more(value, false);
        case MESK_PARSE_ENTITY_LAST:
        case MESK_PARSE_BODY_LAST: return more(value, true);
        case MESK_PARSE_BODY:
            if (joining_) return more(value, true);
            return whole(event_kind::body, 0, name, value);
        case MESK_PARSE_PACKET_DONE: {
            event e;
            e.offset = position() - 2;
            e.length_written = state_.content_length_found != 0;
            e.content_length = content_length();
            return e;
        }
        default: fail(parse_failure(rc)); return std::nullopt;
        }
    }

    // The parser waits for input: note what can end the pending element, so that it is called
    // again only once that has come, and stop if the element has passed a limit already.
    void need_more() {
        wait_ = mesk_parse_waiting(&state_);
        wait_from_ = position();
        past_a_limit_ = false;
        if (const error e = pending_limit())
            fail(e);
        else if (finished_ && !idle())
            fail(layer_error(errc::truncated, joining_ ? value_offset_ : position()));
        waiting_ = true;
    }

    // Looks at the bytes fed since the parser asked for more: whether a call can now get
    // further, because a byte that can end the pending element has come or a limit is passed
    // (the call then says which fault comes first in the stream).
    bool worth_a_call() {
        const std::size_t from = static_cast<std::size_t>(wait_from_ - base_);
        const std::size_t length = buffer_.size() - from;
        if (mesk_parse_wait_find(&wait_, buffer_.data() + from, length) < length) return true;
        past_a_limit_ = static_cast<bool>(pending_limit());
        return past_a_limit_;
    }

    // The limit on the run a wait is for, and the error for passing it.
    std::pair<std::uint64_t, errc> run_limit(std::int32_t until) const noexcept {
        switch (until) {
        case MESK_PARSE_WAIT_NAME_END: return {options_.max_name, errc::name_limit};
        case MESK_PARSE_WAIT_DIGITS_END: return {options_.max_digits, errc::digits_limit};
        case MESK_PARSE_WAIT_NEWLINE:
        case MESK_PARSE_WAIT_TERMINATOR: return {options_.max_value, errc::value_limit};
        default: return {~std::uint64_t{0}, errc::value_limit};
        }
    }

    // The first limit, in stream order, that the element still arriving has passed: its run
    // (name, digits, value or body) or the bytes held for it.
    error pending_limit() const noexcept {
        const std::uint64_t end = base_ + buffer_.size();
        const std::uint64_t run = wait_from_ + wait_.run;
        const auto [limit, code] = run_limit(wait_.until);
        const std::uint64_t length =
            wait_.until == MESK_PARSE_WAIT_TERMINATOR ? body_at_least(run, end) : end - run;
        const std::uint64_t held_from = keep_from();
        const bool run_over = length > limit;
        const bool held_over = end - held_from > options_.max_buffered;
        if (run_over && (!held_over || run + limit <= held_from + options_.max_buffered))
            return layer_error(code, run);
        if (held_over) return layer_error(errc::buffer_limit, held_from);
        return {};
    }

    // A body without a content length, pending from `run`, is at least as long as the bytes
    // before where its terminator may still begin: "\n|" or "\n" at the end, else after it.
    // Raw content keeps the terminator's "\n".
    std::uint64_t body_at_least(std::uint64_t run, std::uint64_t end) const noexcept {
        const char *last = buffer_.data() + (end - base_);
        std::uint64_t terminator = end;
        if (end > run && last[-1] == '\n') terminator = end - 1;
        if (end - run >= 2 && last[-2] == '\n' && last[-1] == '|') terminator = end - 2;
        return terminator - run + (options_.raw_content ? 1 : 0);
    }

    // A parse error, unless the element it ends passed a limit before it: the run in which the
    // error was found is the one a wait at that byte would have been for.
    error parse_failure(mesk_parse_rc rc) const noexcept {
        mesk_parse_state upto = state_;
        upto.buffer.length = static_cast<std::size_t>(state_.cursor);
        upto.cursor = state_.element_start;
        const mesk_parse_wait w = mesk_parse_waiting(&upto);
        const std::uint64_t run = parse_base_ + state_.element_start + w.run;
        const auto [limit, code] = run_limit(w.until);
        if (position() > run && position() - run > limit) return layer_error(code, run);
        return error{error_source::parse, rc, position()};
    }

    // Where the content-length line would begin if the next call reads it.
    void note_length_line() noexcept {
        switch (state_.part) {
        case MESK_PART_NEW_PACKET:
            length_line_ = position();
            length_seen_ = false;
            break;
        case MESK_PART_ROUTING_HEADER:
            length_line_ = position() + (state_.routing_length != 0 ? 1 : 0);
            break;
        case MESK_PART_LENGTH_LINE: length_line_ = position(); break;
        default: break;
        }
    }

    // Once per packet, when the call just made read the digits of a content length: their
    // number against max_digits. They lie in the buffer the call read.
    error length_digits(mesk_parse_rc rc) {
        if (length_seen_ || !state_.content_length_found ||
            (rc == MESK_PARSE_NEED_MORE && state_.part == MESK_PART_NEW_PACKET))
            return {};
        length_seen_ = true;
        const std::string_view line = stored(length_line_, base_ + buffer_.size() - length_line_);
        std::size_t digits = 0;
        while (digits < line.size() && digits <= options_.max_digits && line[digits] >= '0' &&
               line[digits] <= '9')
            ++digits;
        return digits > options_.max_digits ? layer_error(errc::digits_limit, length_line_)
                                            : error{};
    }

    // The limits on an element that came whole, or on the first piece of a joined value, in
    // stream order: its name, the digits of its value length, its value.
    error element_limit(event_kind kind, const mesk_string &name, const mesk_string &value,
                        bool limit_value) const noexcept {
        const std::uint64_t name_at = offset_of(name);
        if (name.length > options_.max_name) return layer_error(errc::name_limit, name_at);
        if (kind == event_kind::entity && state_.value_length_found) {
            const std::uint64_t digits_at = name_at + name.length + 1; // after the " "
            if (offset_of(value) - 1 - digits_at > options_.max_digits)
                return layer_error(errc::digits_limit, digits_at);
        }
        if (limit_value && value.length > options_.max_value)
            return layer_error(errc::value_limit, offset_of(value));
        return {};
    }

    std::uint64_t offset_of(const mesk_string &s) const noexcept {
        return s.data == nullptr
                   ? position()
                   : parse_base_ + static_cast<std::uint64_t>(s.data - state_.buffer.data);
    }

    std::string_view stored(std::uint64_t offset, std::uint64_t length) const noexcept {
        return std::string_view(buffer_.data() + (offset - base_),
                                static_cast<std::size_t>(length));
    }

    std::optional<event> whole(event_kind kind, char oper, const mesk_string &name,
                               const mesk_string &value) {
        // In pieces mode a value with an announced length is not limited, whether it comes
        // whole or in pieces.
        const bool announced = kind == event_kind::entity ? state_.value_length_found != 0
                               : kind == event_kind::body ? state_.content_length_found != 0
                                                          : false;
        if (const error e = element_limit(kind, name, value, !(options_.pieces && announced))) {
            fail(e);
            return std::nullopt;
        }
        event e;
        e.kind = kind;
        e.oper = oper;
        e.name = to_view(name);
        e.value = to_view(value);
        e.offset = offset_of(value);
        e.length_written = announced;
        if (kind == event_kind::body) e.content_length = content_length();
        return e;
    }

    std::uint64_t content_length() const noexcept {
        return state_.content_length_found ? state_.content_length : 0;
    }

    std::optional<event> begin(event_kind kind, char oper, const mesk_string &name,
                               const mesk_string &value) {
        error limit = element_limit(kind, name, value, false);
        if (!limit && !options_.pieces && state_.value_length > options_.max_value)
            limit = layer_error(errc::value_limit, offset_of(value));
        if (limit) {
            fail(limit);
            return std::nullopt;
        }
        joining_ = true;
        announced_ = false;
        join_kind_ = kind;
        join_oper_ = oper;
        has_name_ = name.data != nullptr;
        name_offset_ = has_name_ ? offset_of(name) : 0;
        name_length_ = has_name_ ? name.length : 0;
        value_offset_ = offset_of(value);
        if (options_.pieces) name_copy_.assign(to_view(name));
        return more(value, false);
    }

    std::optional<event> more(const mesk_string &value, bool last) {
        event e;
        e.kind = join_kind_;
        e.oper = join_oper_;
        e.length_written = true; // only values with an announced length come in pieces
        if (join_kind_ == event_kind::body) e.content_length = content_length();
        if (!options_.pieces) {
            if (!last) return std::nullopt;
            const std::uint64_t end = offset_of(value) + value.length;
            if (has_name_) e.name = stored(name_offset_, name_length_);
            e.value = stored(value_offset_, end - value_offset_);
            e.offset = value_offset_;
            joining_ = false;
            return e;
        }
        if (last) joining_ = false;
        if (value.length == 0 && !last) return std::nullopt; // pieces are never empty
        e.part =
            !announced_ ? (last ? piece::whole : piece::first) : (last ? piece::last : piece::more);
        announced_ = true;
        e.name = name_copy_;
        e.value = to_view(value);
        e.offset = offset_of(value);
        return e;
    }

    // The first byte an event or the parser may still need.
    std::uint64_t keep_from() const noexcept {
        if (hold_packets_) return packet_start_;
        if (joining_ && !options_.pieces) return has_name_ ? name_offset_ : value_offset_;
        return position();
    }

    bool between_packets() const noexcept {
        return state_.part == MESK_PART_NEW_PACKET ||
               (state_.part == MESK_PART_ROUTING_HEADER && state_.routing_length == 0);
    }

    void fail(const error &e) noexcept {
        error_ = e;
        joining_ = false;
    }

    // Appends input. What no event can refer to any more is dropped first when it is at least
    // half the buffer, or when the buffer would grow otherwise, so each byte is moved a bounded
    // number of times. The buffer grows by doubling, but not past max_buffered and one byte
    // while the parser waits for a pending element, which cannot need more.
    void append(std::string_view bytes) {
        const std::size_t unused = static_cast<std::size_t>(keep_from() - base_);
        const bool full = buffer_.size() + bytes.size() > buffer_.capacity();
        if (unused != 0 && (unused * 2 >= buffer_.size() || full)) {
            buffer_.drop_front(unused);
            base_ += unused;
        }
        const std::size_t needed = buffer_.size() + bytes.size();
        if (needed > buffer_.capacity()) {
            std::size_t grown = buffer_.capacity() * 2;
            const std::size_t most = options_.max_buffered; // below grown, so most + 1 fits
            if (waiting_ && grown > most && needed - 1 <= most) grown = most + 1;
            buffer_.reserve(grown > needed ? grown : needed);
        }
        buffer_.append(bytes);
    }

    reader_options options_;
    mesk_parse_state state_{};
    detail::byte_buffer buffer_;   // input from stream offset base_ on
    std::uint64_t base_ = 0;       // stream offset of buffer_[0]
    std::uint64_t parse_base_ = 0; // stream offset of the parser's buffer
    // Whether the parser's buffer must be set again before the next call: after new input,
    // and in a copy, whose parser record still points into the buffer it was copied from.
    struct stale_flag {
        bool set = true;
        stale_flag() noexcept = default;
        stale_flag(const stale_flag &) noexcept {}
        stale_flag &operator=(const stale_flag &) noexcept {
            set = true;
            return *this;
        }
    } stale_;
    // The parser asked for input that can end the pending element, which has not come yet;
    // wait_ counts from stream offset wait_from_, where the parser stands.
    bool waiting_ = false;
    bool past_a_limit_ = false; // the bytes fed while waiting passed a limit
    mesk_parse_wait wait_{};
    std::uint64_t wait_from_ = 0;
    bool finished_ = false;
    error error_;
    // Where the current packet's content-length line begins, and whether its digits have
    // been counted.
    std::uint64_t length_line_ = 0;
    bool length_seen_ = false;
    // The value being joined (or passed through as pieces).
    bool joining_ = false;
    bool announced_ = false; // pieces mode: a piece of it was handed out
    bool has_name_ = false;
    event_kind join_kind_ = event_kind::entity;
    char join_oper_ = 0;
    std::uint64_t name_offset_ = 0, name_length_ = 0, value_offset_ = 0;
    std::string name_copy_; // pieces mode: the name or method, for every piece
    // For the packet reader: the bytes of the packet being read are held from its first byte.
    friend class packet_reader;
    bool hold_packets_ = false;
    std::uint64_t packet_start_ = 0;
};

// Reads whole packets from a byte stream of any size: feed() appends input, next() yields the
// next packet, or nothing when it needs more input or has stopped on an error (see status()).
// The loop is the stream reader's: feed(chunk); while (auto p = reader.next()) use(*p); at the
// end of input finish(), drain next() again, and check status().
//
// The limits are the stream reader's: no value longer than max_value (errc::value_limit), and
// no more than max_buffered bytes held for the packet being read, which is held whole from its
// first byte to its terminator line (errc::buffer_limit at the packet's first byte). Values are
// always joined; `pieces` is ignored. With raw_content the content comes undivided as the
// body. Besides the packet itself, bytes() gives the bytes it came in, so a relay can forward
// a packet unchanged without keeping a copy of the stream.
class packet_reader {
  public:
    explicit packet_reader(reader_options options = {}) : reader_(joined(options)) {
        reader_.hold_packets_ = true;
    }

    // Starts over with an empty stream; the options stay.
    void reset() {
        reader_.reset();
        open_ = has_bytes_ = false;
    }

    void feed(std::string_view bytes) {
        has_bytes_ = false;
        reader_.feed(bytes);
    }

    // No more input: next() then reports errc::truncated if the stream ends inside a packet.
    void finish() noexcept { reader_.finish(); }

    std::optional<packet> next() {
        has_bytes_ = false;
        while (std::optional<event> e = reader_.next()) {
            if (!open_) begin();
            switch (e->kind) {
            case event_kind::routing:
                current_.routing.push_back(
                    {e->oper, std::string(e->name), std::string(e->value), length_mode::omitted});
                break;
            case event_kind::state: current_.state = e->oper; break;
            case event_kind::entity:
                current_.entity.push_back({e->oper, std::string(e->name), std::string(e->value),
                                           detail::written_mode(e->length_written)});
                break;
            case event_kind::body:
                current_.method.assign(e->name);
                current_.body.assign(e->value);
                break;
            case event_kind::end: return end(*e);
            }
        }
        return std::nullopt;
    }

    // The bytes of the packet the last next() returned, as they came in the stream; empty
    // before the first packet and after feed() or reset(). Valid until the next call of
    // feed() or reset().
    std::string_view bytes() const noexcept {
        return has_bytes_ ? reader_.stored(bytes_offset_, bytes_length_) : std::string_view{};
    }

    // The error that stopped the reader, if any; it stays until reset().
    const error &status() const noexcept { return reader_.status(); }
    const reader_options &options() const noexcept { return reader_.options(); }
    // Stream offset of the next byte the parser examines.
    std::uint64_t position() const noexcept { return reader_.position(); }
    // Bytes of input held: the packet being read and unread input.
    std::size_t buffered() const noexcept { return reader_.buffered(); }
    // Whether the reader stands between packets with nothing held.
    bool idle() const noexcept { return reader_.idle(); }

  private:
    static reader_options joined(reader_options options) noexcept {
        options.pieces = false;
        return options;
    }

    void begin() {
        current_ = packet{};
        current_.raw = reader_.options().raw_content;
        current_.offset = reader_.packet_start_;
        open_ = true;
    }

    std::optional<packet> end(const event &e) {
        open_ = false;
        current_.content_length = detail::written_mode(e.length_written);
        current_.content_size = e.content_length;
        current_.end = e.offset + 2;
        const std::uint64_t length = current_.end - current_.offset;
        // Fed whole, a packet is never cut short where a limit could catch it: the same limit
        // applies to the whole packet at its end.
        if (length > reader_.options().max_buffered) {
            reader_.fail(layer_error(errc::buffer_limit, current_.offset));
            return std::nullopt;
        }
        bytes_offset_ = current_.offset;
        bytes_length_ = length;
        has_bytes_ = true;
        reader_.packet_start_ = current_.end;
        return std::move(current_);
    }

    stream_reader reader_;
    packet current_;
    bool open_ = false;      // current_ holds the beginning of a packet
    bool has_bytes_ = false; // the bytes of the last packet are held
    std::uint64_t bytes_offset_ = 0, bytes_length_ = 0;
};

/* ==========================================================================================
 * Value views and checked parsing
 *
 * A checked parse reads a value held whole and returns its items together with the error
 * that stopped it, so a malformed value cannot pass for a shorter one:
 *   const mesk::parsed<mesk::list_element> list = mesk::parse_list(text);
 *   if (list.status) report(list.status.name(), list.status.offset);
 *   for (const mesk::list_element &e : list.items) use(e.type, e.value);
 * parse_dict, parse_index and parse_updates do the same for the other syntaxes.
 *
 * The views underneath read item by item without storing them: input ranges (std::ranges
 * input_range and common_range under C++20), used once. Iteration stops at the end or at the
 * first fault, which only status() tells afterwards (errc::truncated for a value that ends
 * inside an element or before its announced length):
 *   mesk::list_view view(text);
 *   for (const mesk::list_element &e : view) use(e);
 *   if (view.status()) ...
 * The items point into the text, which must outlive them.
 * ========================================================================================== */

// What the end of a view compares equal to; end() itself returns an iterator.
struct end_sentinel {};

// An input iterator over a view's items; an iterator without a view, or whose view has no
// item, is at the end.
template <class View> class value_iterator {
  public:
    using value_type = typename View::value_type;
    using reference = const value_type &;
    using pointer = const value_type *;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::input_iterator_tag;

    value_iterator() noexcept = default;
    explicit value_iterator(View *view) noexcept : view_(view) {}
    reference operator*() const noexcept { return view_->current_; }
    pointer operator->() const noexcept { return &view_->current_; }
    value_iterator &operator++() {
        view_->advance();
        return *this;
    }
    void operator++(int) { ++*this; }
    bool at_end() const noexcept { return view_ == nullptr || !view_->has_; }

    friend bool operator==(const value_iterator &a, const value_iterator &b) noexcept {
        return a.at_end() == b.at_end() && (a.at_end() || a.view_ == b.view_);
    }
    friend bool operator!=(const value_iterator &a, const value_iterator &b) noexcept {
        return !(a == b);
    }
    friend bool operator==(const value_iterator &i, end_sentinel) noexcept { return i.at_end(); }
    friend bool operator!=(const value_iterator &i, end_sentinel) noexcept { return !i.at_end(); }
#if __cplusplus < 202002L
    friend bool operator==(end_sentinel, const value_iterator &i) noexcept {
        return i.at_end();
    }
    friend bool operator!=(end_sentinel, const value_iterator &i) noexcept {
        return !i.at_end();
    }
#endif

  private:
    View *view_ = nullptr;
};

// Shared parts of the views: the current item, the end and the status.
template <class View, class Item> class value_view_base {
  public:
    using value_type = Item;
    using iterator = value_iterator<View>;
    iterator begin() noexcept { return iterator(static_cast<View *>(this)); }
    iterator end() const noexcept { return iterator(); }
    const error &status() const noexcept { return error_; }

  protected:
    friend class value_iterator<View>;
    void yield(Item item, bool last) {
        current_ = std::move(item);
        has_ = true;
        last_ = last;
    }
    void stop(const error &e = {}) noexcept {
        has_ = false;
        last_ = true;
        error_ = e;
    }
    Item current_{};
    bool has_ = false;
    bool last_ = false; // the current item is the last
    error error_;
};

class list_view : public value_view_base<list_view, list_element> {
  public:
    explicit list_view(std::string_view text) {
        mesk_parse_list_state_init(&state_);
        mesk_parse_list_buffer_set(&state_, text.data(), text.size());
        advance();
    }
    // The list's type keyword, empty for none.
    std::string_view type() const noexcept { return type_; }

  private:
    friend class value_iterator<list_view>;
    void advance() {
        if (last_) return stop(error_);
        for (;;) {
            const mesk_parse_list_rc rc = mesk_parse_list(&state_, &type_out_, &value_out_);
            switch (rc) {
            case MESK_PARSE_LIST_TYPE: type_ = to_view(type_out_); continue;
            case MESK_PARSE_LIST_ELEMENT_AT_END:
                // "|12 " at the end: the announced bytes never came.
                if (state_.part == MESK_LIST_PART_ELEMENT_VALUE && state_.value_length_found &&
                    state_.value_parsed < state_.value_length)
                    return stop(layer_error(errc::truncated, state_.cursor));
                [[fallthrough]];
            case MESK_PARSE_LIST_ELEMENT:
                return yield(
                    {to_view(type_out_), to_view(value_out_), state_.value_length_found != 0},
                    rc == MESK_PARSE_LIST_ELEMENT_AT_END);
            case MESK_PARSE_LIST_END:
                if (state_.part == MESK_LIST_PART_TYPE) type_ = to_view(type_out_);
                if (state_.part == MESK_LIST_PART_ELEMENT_VALUE && state_.value_length_found)
                    return stop(layer_error(errc::truncated, state_.cursor));
                return stop();
            case MESK_PARSE_LIST_ELEMENT_FIRST:
            case MESK_PARSE_LIST_ELEMENT_MORE:
            case MESK_PARSE_LIST_ELEMENT_LAST:
            case MESK_PARSE_LIST_NEED_MORE:
                return stop(layer_error(errc::truncated, state_.cursor));
            default: return stop(error{error_source::parse_list, rc, state_.cursor});
            }
        }
    }

    mesk_parse_list_state state_{};
    mesk_string type_out_{0, nullptr}, value_out_{0, nullptr};
    std::string_view type_;
};

class dict_view : public value_view_base<dict_view, dict_entry> {
  public:
    explicit dict_view(std::string_view text) {
        mesk_parse_dict_state_init(&state_);
        mesk_parse_dict_buffer_set(&state_, text.data(), text.size());
        advance();
    }
    // The dictionary's type keyword, empty for none.
    std::string_view type() const noexcept { return type_; }

  private:
    friend class value_iterator<dict_view>;
    void advance() {
        if (last_) return stop(error_);
        for (;;) {
            const mesk_parse_dict_rc rc = mesk_parse_dict(&state_, &type_out_, &value_out_);
            switch (rc) {
            case MESK_PARSE_DICT_TYPE: type_ = to_view(type_out_); continue;
            case MESK_PARSE_DICT_KEY:
                key_ = to_view(value_out_);
                key_length_written_ = state_.value_length_found != 0;
                has_key_ = true;
                continue;
            case MESK_PARSE_DICT_VALUE_AT_END:
                if (state_.part == MESK_DICT_PART_VALUE && state_.value_length_found &&
                    state_.value_parsed < state_.value_length)
                    return stop(layer_error(errc::truncated, state_.cursor));
                [[fallthrough]];
            case MESK_PARSE_DICT_VALUE:
                has_key_ = false;
                return yield({key_, to_view(type_out_), to_view(value_out_), key_length_written_,
                              state_.value_length_found != 0},
                             rc == MESK_PARSE_DICT_VALUE_AT_END);
            case MESK_PARSE_DICT_END:
                if (state_.part == MESK_DICT_PART_TYPE) type_ = to_view(type_out_);
                if (state_.value_length_found && state_.value_parsed < state_.value_length)
                    return stop(layer_error(errc::truncated, state_.cursor));
                if (has_key_) { // a key at the very end: its value is empty
                    has_key_ = false;
                    return yield({key_, {}, {}, key_length_written_, false}, true);
                }
                return stop();
            case MESK_PARSE_DICT_NEED_MORE:
            case MESK_PARSE_DICT_KEY_FIRST:
            case MESK_PARSE_DICT_KEY_MORE:
            case MESK_PARSE_DICT_KEY_LAST:
            case MESK_PARSE_DICT_VALUE_FIRST:
            case MESK_PARSE_DICT_VALUE_MORE:
            case MESK_PARSE_DICT_VALUE_LAST:
                return stop(layer_error(errc::truncated, state_.cursor));
            default: return stop(error{error_source::parse_dict, rc, state_.cursor});
            }
        }
    }

    mesk_parse_dict_state state_{};
    mesk_string type_out_{0, nullptr}, value_out_{0, nullptr};
    std::string_view type_, key_;
    bool key_length_written_ = false;
    bool has_key_ = false;
};

// One element of an index path.
struct path_element {
    enum kind_type : std::uint8_t {
        position = 0,
        member = 1,
        key = 2
    };
    kind_type kind = position;
    std::uint64_t index = 0; // for a list position
    std::string_view text;   // a member name or a dictionary key
};

namespace detail {

// Turns an index code into a path element; false for codes that are none.
inline bool path_element_of(std::int32_t rc, const mesk_string &value, path_element &out) {
    switch (rc) {
    case MESK_PARSE_INDEX_LIST:
    case MESK_PARSE_INDEX_LIST_AT_END:
        out = {path_element::position, value.length, {}};
        return true;
    case MESK_PARSE_INDEX_STRUCT:
    case MESK_PARSE_INDEX_STRUCT_AT_END:
        out = {path_element::member, 0, to_view(value)};
        return true;
    case MESK_PARSE_INDEX_DICT: out = {path_element::key, 0, to_view(value)}; return true;
    default: return false;
    }
}

} // namespace detail

class index_view : public value_view_base<index_view, path_element> {
  public:
    explicit index_view(std::string_view text) {
        mesk_parse_index_state_init(&state_);
        mesk_parse_index_buffer_set(&state_, text.data(), text.size());
        advance();
    }

  private:
    friend class value_iterator<index_view>;
    void advance() {
        if (last_) return stop(error_);
        mesk_string value{0, nullptr};
        const mesk_parse_index_rc rc = mesk_parse_index(&state_, &value);
        path_element element;
        if (detail::path_element_of(rc, value, element))
            return yield(element, rc == MESK_PARSE_INDEX_LIST_AT_END ||
                                      rc == MESK_PARSE_INDEX_STRUCT_AT_END);
        if (rc == MESK_PARSE_INDEX_END) return stop();
        if (rc > 0) return stop(layer_error(errc::truncated, state_.cursor));
        return stop(error{error_source::parse_index, rc, state_.cursor});
    }

    mesk_parse_index_state state_{};
};

// One update: the path that addresses a part of a value, the operator, the type and the value.
struct update {
    std::vector<path_element> path;
    char oper = 0;
    std::string_view type;
    std::string_view value;
};

class update_view : public value_view_base<update_view, update> {
  public:
    explicit update_view(std::string_view text) {
        mesk_parse_index_state_init(&state_);
        mesk_parse_index_buffer_set(&state_, text.data(), text.size());
        advance();
    }

  private:
    friend class value_iterator<update_view>;
    void advance() {
        if (last_) return stop(error_);
        update next;
        next.path.swap(current_.path); // reuse the path's memory
        next.path.clear();
        bool has_operator = false;
        for (;;) {
            char oper = 0;
            mesk_string value{0, nullptr};
            const std::int32_t rc = mesk_parse_update(&state_, &oper, &value);
            path_element element;
            if (detail::path_element_of(rc, value, element)) {
                next.path.push_back(element);
                continue;
            }
            switch (rc) {
            case MESK_PARSE_UPDATE_OPERATOR:
                next.oper = oper;
                next.type = to_view(value);
                has_operator = true;
                continue;
            case MESK_PARSE_UPDATE_OPERATOR_AT_END:
                next.oper = oper;
                next.type = to_view(value);
                return yield(std::move(next), true);
            case MESK_PARSE_UPDATE_VALUE:
                next.value = to_view(value);
                return yield(std::move(next), false);
            case MESK_PARSE_UPDATE_END:
                if (has_operator)
                    return yield(std::move(next), true); // " " and nothing: an empty value
                if (oper != 0) { // the input ends right after the operator glyph
                    next.oper = oper;
                    return yield(std::move(next), true);
                }
                if (!next.path.empty()) return stop(layer_error(errc::truncated, state_.cursor));
                return stop();
            case MESK_PARSE_UPDATE_NEED_MORE:
            case MESK_PARSE_UPDATE_VALUE_FIRST:
            case MESK_PARSE_UPDATE_VALUE_MORE:
            case MESK_PARSE_UPDATE_VALUE_LAST:
            case MESK_PARSE_INDEX_DICT_FIRST:
            case MESK_PARSE_INDEX_DICT_MORE:
            case MESK_PARSE_INDEX_DICT_LAST:
                return stop(layer_error(errc::truncated, state_.cursor));
            default: return stop(error{error_source::parse_update, rc, state_.cursor});
            }
        }
    }

    mesk_parse_update_state state_{};
};

// Items read whole together with the error that stopped the reading (none when the text was
// read to its end); for lists and dictionaries also their type keyword. The views point into
// the text read.
template <class Item> struct [[nodiscard]] parsed {
    std::string_view type;
    std::vector<Item> items;
    error status;

    bool ok() const noexcept { return !status; }
};

namespace detail {

template <class View> void read_all(View &view, parsed<typename View::value_type> &out) {
    for (const typename View::value_type &item : view)
        out.items.push_back(item);
    out.status = view.status();
}

} // namespace detail

// A list value read whole: its type, its elements and the error, if any.
inline parsed<list_element> parse_list(std::string_view text) {
    parsed<list_element> out;
    list_view view(text);
    detail::read_all(view, out);
    out.type = view.type();
    return out;
}

// A dictionary value read whole: its type, its entries and the error, if any.
inline parsed<dict_entry> parse_dict(std::string_view text) {
    parsed<dict_entry> out;
    dict_view view(text);
    detail::read_all(view, out);
    out.type = view.type();
    return out;
}

// An index path read whole: its elements and the error, if any.
inline parsed<path_element> parse_index(std::string_view text) {
    parsed<path_element> out;
    index_view view(text);
    detail::read_all(view, out);
    return out;
}

// A sequence of updates read whole: the updates and the error, if any.
inline parsed<update> parse_updates(std::string_view text) {
    parsed<update> out;
    update_view view(text);
    detail::read_all(view, out);
    return out;
}

/* ==========================================================================================
 * Methods, keywords and uniforms
 * ========================================================================================== */

// A method keyword's classification: its id (of the most specific listed family when the
// keyword itself is not listed; MESK_METHOD_NONE when neither is), family id and flags word.
struct method_info {
    mesk_method_id id = MESK_METHOD_NONE;
    std::int32_t family = 0;
    std::int32_t flags = 0;

    static method_info of(std::string_view keyword) noexcept {
        method_info m;
        m.id = static_cast<mesk_method_id>(
            mesk_method(keyword.data(), keyword.size(), &m.family, &m.flags));
        return m;
    }

    bool listed() const noexcept { return id != MESK_METHOD_NONE; }
    // The message template of the id; empty when it has none.
    std::string_view message_template() const noexcept {
        constexpr int slots = sizeof mesk_templates / sizeof mesk_templates[0];
        return id >= 0 && id < slots ? to_view(mesk_templates[id]) : std::string_view{};
    }

    friend bool operator==(const method_info &a, const method_info &b) noexcept {
        return a.id == b.id && a.family == b.family && a.flags == b.flags;
    }
    friend bool operator!=(const method_info &a, const method_info &b) noexcept {
        return !(a == b);
    }
};

// Whether `keyword` equals `family` or continues it with "_".
inline bool inherits(std::string_view family, std::string_view keyword) noexcept {
    return mesk_inherits(family.data(), family.size(), keyword.data(), keyword.size()) ==
           MESK_INHERITS_YES;
}

// Whether the parts of `pattern` occur in order among those of `keyword`.
inline bool matches(std::string_view pattern, std::string_view keyword) noexcept {
    return mesk_matches(pattern.data(), pattern.size(), keyword.data(), keyword.size()) ==
           MESK_MATCHES_YES;
}

// The protocol's keyword tables of mesk.h.
enum class keyword_table : std::uint8_t {
    rvars = 0,     // routing variables, looked up exactly (mesk_rvar_id)
    var_types = 1, // variable type families, looked up with inheritance (mesk_var_type_id)
    methods = 2    // methods, looked up with inheritance (mesk_method_id)
};

namespace detail {

struct table_rows {
    const mesk_map_entry *rows;
    std::uint64_t count;
};

inline table_rows rows_of(keyword_table table) noexcept {
    switch (table) {
    case keyword_table::rvars: return {mesk_rvars, mesk_rvars_num};
    case keyword_table::var_types: return {mesk_var_types, mesk_var_types_num};
    case keyword_table::methods: break;
    }
    return {mesk_methods, mesk_methods_num};
}

} // namespace detail

// The id `keyword` has in `table`: its own row's, or with `inherit` that of the most specific
// listed family; 0 when none matches.
inline std::int64_t lookup(keyword_table table, std::string_view keyword, bool inherit) noexcept {
    const detail::table_rows t = detail::rows_of(table);
    return mesk_map_lookup(t.rows, t.count, keyword.data(), keyword.size(), inherit ? 1 : 0);
}

// The keyword of the row with that id in `table`; empty when no row has it.
inline std::string_view keyword_of(keyword_table table, std::int64_t id) noexcept {
    const detail::table_rows t = detail::rows_of(table);
    for (std::uint64_t i = 0; i < t.count; ++i)
        if (t.rows[i].value == id) return to_view(t.rows[i].key);
    return {};
}

// A variable's type family ("_list_members" is a _list), or 0 when it has none listed.
inline std::int64_t var_type_of(std::string_view name) noexcept {
    return lookup(keyword_table::var_types, name, true);
}

// A routing variable's id, or 0 when the name is not a listed routing variable.
inline std::int64_t rvar_of(std::string_view name) noexcept {
    return lookup(keyword_table::rvars, name, false);
}

// Fills a template's placeholders (a variable name between `open` and `close`, "[_nick]") with
// mesk_text. `values` is called with each name, in template order, and returns the value as
// something convertible to std::optional<std::string_view>; a placeholder without a value, or
// with an empty name, stays as it is. Whatever `values` throws is thrown again from here, once
// the C call has returned.
template <class Values>
std::string fill_template(std::string_view tmpl, Values &&values, std::string_view open = "[",
                          std::string_view close = "]") {
    if (tmpl.empty() || open.empty() || close.empty()) return std::string(tmpl);
    struct context {
        Values &values;
        std::exception_ptr thrown;
    } ctx{values, nullptr};
    const mesk_text_callback callback = [](void *c, const char *name, std::uint64_t length,
                                           mesk_string *value) -> int {
        context &self = *static_cast<context *>(c);
        if (self.thrown) return -1;
        try {
            const std::optional<std::string_view> found =
                self.values(std::string_view(name, static_cast<std::size_t>(length)));
            if (!found) return -1;
            *value = to_mesk(*found);
            return 0;
        } catch (...) {
            self.thrown = std::current_exception();
            return -1;
        }
    };
    std::string out(tmpl.size() + 64, '\0');
    mesk_text_state state{};
    state.tmpl = to_mesk(tmpl);
    state.open_delim = to_mesk(open);
    state.close_delim = to_mesk(close);
    for (;;) {
        state.buffer = {out.size(), out.data()};
        const mesk_text_rc rc = mesk_text(&state, callback, &ctx);
        if (ctx.thrown) std::rethrow_exception(ctx.thrown);
        if (rc == MESK_TEXT_NO_SUBST) return std::string(tmpl);
        if (rc == MESK_TEXT_COMPLETE) {
            out.resize(static_cast<std::size_t>(state.written));
            return out;
        }
        out.resize(out.size() * 2); // no room for the next piece: keep what is written, grow
    }
}

// The list that identifies a packet: five untyped parts, none written with its length
// (mesk_packet_id). A part that holds "|" would not read back, so it is refused with
// errc::unframed_element and the part's index; `out` is then unchanged.
inline error append_packet_id(std::string &out, std::string_view part0, std::string_view part1,
                              std::string_view part2, std::string_view part3,
                              std::string_view part4) {
    const std::string_view parts[5] = {part0, part1, part2, part3, part4};
    for (std::size_t i = 0; i < 5; ++i) {
        if (parts[i].find('|') != std::string_view::npos) {
            error e = layer_error(errc::unframed_element);
            e.index = i;
            return e;
        }
    }
    mesk_elem elems[5] = {};
    mesk_list list{};
    mesk_packet_id(&list, elems, part0.data(), part0.size(), part1.data(), part1.size(),
                   part2.data(), part2.size(), part3.data(), part3.size(), part4.data(),
                   part4.size());
    detail::append_rendered(list, mesk_render_list, out);
    return {};
}

// A checked uniform and its parts, as views into the text given to parse().
class uniform {
  public:
    static uniform parse(std::string_view text) noexcept {
        uniform u;
        const std::int32_t rc = mesk_uniform_parse(&u.record_, text.data(), text.size());
        if (rc != MESK_SCHEME_MESK) u.error_ = error{error_source::uniform, rc, 0};
        return u;
    }

    bool ok() const noexcept { return record_.parsed != 0; }
    const error &status() const noexcept { return error_; }
    const mesk_uniform &record() const noexcept { return record_; }

    std::string_view scheme() const noexcept { return to_view(record_.scheme); }
    std::string_view host() const noexcept { return to_view(record_.host); }
    std::string_view port() const noexcept { return to_view(record_.port); }
    std::string_view transport() const noexcept { return to_view(record_.transport); }
    std::string_view resource() const noexcept { return to_view(record_.resource); }
    std::string_view channel() const noexcept { return to_view(record_.channel); }
    std::string_view whole() const noexcept { return to_view(record_.whole); }
    std::string_view rest() const noexcept { return to_view(record_.rest); }
    std::string_view address() const noexcept { return to_view(record_.address); }
    std::string_view base() const noexcept { return to_view(record_.base); }
    std::string_view location() const noexcept { return to_view(record_.location); }
    std::string_view path() const noexcept { return to_view(record_.path); }
    std::string_view resource_name() const noexcept { return to_view(record_.resource_name); }

  private:
    uniform() noexcept = default;
    mesk_uniform record_{};
    error error_;
};

/* ==========================================================================================
 * Output queue
 *
 * The bytes still to be sent on one connection, free of I/O: append packets (built or
 * forwarded as they came), hand pending() to a non-blocking write, then report with sent()
 * how many bytes it took. Bytes already sent are dropped once they are at least half the
 * buffer, so each byte is moved a bounded number of times.
 *
 *   queue.append(reader.bytes());
 *   const ssize_t n = ::send(fd, queue.pending().data(), queue.pending().size(), 0);
 *   if (n > 0) queue.sent(static_cast<std::size_t>(n));
 * ========================================================================================== */

class output_queue {
  public:
    void append(std::string_view bytes) {
        compact();
        buffer_.append(bytes);
    }

    // Appends the packet as rendered. On an error nothing is appended (see
    // packet_builder::check()).
    error append(const packet_builder &packet) {
        compact();
        return packet.append_to(buffer_);
    }

    // The bytes not sent yet, oldest first; valid until the next append(), sent() or clear().
    std::string_view pending() const noexcept {
        return std::string_view(buffer_.data() + sent_, buffer_.size() - sent_);
    }

    // Marks the first `count` pending bytes as sent; a count past the end marks them all.
    void sent(std::size_t count) noexcept {
        sent_ += count < size() ? count : size();
        if (sent_ == buffer_.size()) clear();
    }

    // Bytes not sent yet.
    std::size_t size() const noexcept { return buffer_.size() - sent_; }
    bool empty() const noexcept { return size() == 0; }
    // Drops every pending byte.
    void clear() noexcept {
        buffer_.clear();
        sent_ = 0;
    }

  private:
    void compact() {
        if (sent_ != 0 && sent_ * 2 >= buffer_.size()) {
            buffer_.erase(0, sent_);
            sent_ = 0;
        }
    }

    std::string buffer_; // sent bytes, then pending ones
    std::size_t sent_ = 0;
};

} // namespace mesk

#endif /* MESK_HPP */
