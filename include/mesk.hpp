/*
 * mesk.hpp: a header-only C++17 layer over the C API of mesk.h.
 *
 * Sending: packet_builder holds modifiers, method and body (or raw content) and renders them
 * into a std::string or a caller's buffer; list_builder and dict_builder render values for
 * modifiers.
 * Receiving: stream_reader owns its buffer, takes input of any size with feed() and yields
 * whole events with values joined across pieces (or, on request, long values as pieces),
 * within a maximum value size and a maximum buffered size.
 * Values: list_view, dict_view, index_view and update_view iterate over a value held whole.
 * Names: method_info classifies a method keyword; uniform splits a uniform into its parts.
 *
 * Nothing here throws on its own (only std::bad_alloc from the standard containers can
 * escape): failures are `mesk::error` values carrying the C API's result code, its name and
 * the byte offset where the fault was found. std::string_view stands wherever the C API takes
 * or gives a mesk_string; views handed out point into the caller's text or into the reader's
 * buffer and are valid as each class says.
 */
#ifndef MESK_HPP
#define MESK_HPP

#include "mesk.h"

#include <cstddef>
#include <cstdint>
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

// The family of result codes an error's code belongs to.
enum class error_source : std::uint8_t {
    none = 0,         // no error
    render = 1,       // mesk_render_rc
    parse = 2,        // mesk_parse_rc
    parse_list = 3,   // mesk_parse_list_rc
    parse_dict = 4,   // mesk_parse_dict_rc
    parse_index = 5,  // mesk_parse_index_rc
    parse_update = 6, // mesk_parse_update_rc and the index codes it passes on
    uniform = 7,      // mesk_uniform_rc
    layer = 8         // mesk::errc: found by this C++ layer
};

// Faults found by this layer rather than by the C API.
enum class errc : std::int32_t {
    value_limit = -1,   // a value longer than the reader's maximum value size
    buffer_limit = -2,  // an unfinished element holds more than the maximum buffered size
    truncated = -3,     // the input ends inside a packet, an element or an announced value
    unframed_value = -4 // a modifier value holds "\n" but no length is written for it
};

// A failure as a value: which family, which code, and the byte offset of the fault in the
// stream or text read (0 for builders and uniforms, whose C calls report no position). It
// tests true when it holds an error.
struct [[nodiscard]] error {
    error_source source = error_source::none;
    std::int32_t code = 0;
    std::uint64_t offset = 0;

    explicit operator bool() const noexcept { return source != error_source::none; }

    // The code's name, such as "MESK_PARSE_ERR_TAB" or "mesk::errc::value_limit"; a static text.
    const char *name() const noexcept { return texts().name; }

    // A one-line reason for the code, such as "a modifier name or its length is not followed
    // by a tab"; a static text.
    const char *reason() const noexcept { return texts().reason; }

    friend bool operator==(const error &a, const error &b) noexcept {
        return a.source == b.source && a.code == b.code && a.offset == b.offset;
    }
    friend bool operator!=(const error &a, const error &b) noexcept { return !(a == b); }

  private:
    struct code_texts {
        const char *name;
        const char *reason;
    };

    // The C API's texts for its families; this layer's own codes listed once here.
    code_texts texts() const noexcept {
        switch (source) {
        case error_source::none: return {"(none)", "no error"};
        case error_source::render: return {mesk_render_rc_name(code), mesk_render_rc_reason(code)};
        case error_source::parse: return {mesk_parse_rc_name(code), mesk_parse_rc_reason(code)};
        case error_source::parse_list:
            return {mesk_parse_list_rc_name(code), mesk_parse_list_rc_reason(code)};
        case error_source::parse_dict:
            return {mesk_parse_dict_rc_name(code), mesk_parse_dict_rc_reason(code)};
        case error_source::parse_index:
            return {mesk_parse_index_rc_name(code), mesk_parse_index_rc_reason(code)};
        case error_source::parse_update:
            return {mesk_parse_update_rc_name(code), mesk_parse_update_rc_reason(code)};
        case error_source::uniform:
            return {mesk_uniform_rc_name(code), mesk_uniform_rc_reason(code)};
        case error_source::layer:
            switch (static_cast<errc>(code)) {
            case errc::value_limit:
                return {"mesk::errc::value_limit",
                        "a value is longer than the reader's maximum value size"};
            case errc::buffer_limit:
                return {"mesk::errc::buffer_limit",
                        "an unfinished element holds more than the maximum buffered size"};
            case errc::truncated:
                return {"mesk::errc::truncated",
                        "the input ends inside a packet, an element or an announced value"};
            case errc::unframed_value:
                return {"mesk::errc::unframed_value",
                        "a modifier value holds a newline but no length is written for it"};
            }
            break;
        }
        return {"(unknown)", "unknown result code"};
    }
};

inline error layer_error(errc code, std::uint64_t offset = 0) noexcept {
    return error{error_source::layer, static_cast<std::int32_t>(code), offset};
}

/* ==========================================================================================
 * Builders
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

} // namespace detail

// A modifier as a builder keeps it: its own copies of name and value.
struct modifier {
    char oper = ':';
    std::string name;
    std::string value;
    length_mode flag = length_mode::undecided;
};

// Holds a packet to send and renders it with the two-phase C API. Every setter copies its
// bytes, so the builder may outlive them; it is copyable and may be rendered many times.
class packet_builder {
  public:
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

    // Appends the packet to `out`. On an error `out` is unchanged: render codes for an empty
    // modifier name or a body without a method, errc::unframed_value for a value that holds
    // "\n" where no length frames it (it would end its line early).
    error append_to(std::string &out) const {
        if (error e = check()) return e;
        records r;
        const mesk_packet &packet = assemble(r);
        const mesk_render_rc rc = detail::append_rendered(packet, mesk_render, out);
        return rc == MESK_RENDER_OK ? error{} : error{error_source::render, rc, 0};
    }

    // Renders into `buffer`; `written` receives the packet's size on success, else 0. A buffer
    // shorter than size() gives MESK_RENDER_ERR_BUFFER and stays untouched.
    error render(char *buffer, std::size_t capacity, std::size_t &written) const {
        written = 0;
        if (error e = check()) return e;
        records r;
        return detail::render_into(assemble(r), mesk_render, buffer, capacity, written);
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

    // A value without its length written runs up to the next "\n".
    error check() const noexcept {
        const auto unframed = [](const std::vector<modifier> &header) {
            for (const modifier &m : header)
                if (m.flag == length_mode::omitted && m.value.find('\n') != std::string::npos)
                    return true;
            return false;
        };
        // Routing values are written with a length only when the flag asks for it, which a
        // reader then refuses anyway; a newline in one is unframed whatever the flag says.
        for (const modifier &m : routing_)
            if (m.value.find('\n') != std::string::npos) return layer_error(errc::unframed_value);
        if (raw_.empty() && unframed(entity_)) return layer_error(errc::unframed_value);
        return {};
    }

    std::vector<modifier> routing_, entity_;
    std::string method_, body_, raw_;
    char stateop_ = 0;
    length_mode flag_ = length_mode::undecided;
};

namespace detail {

// What list_builder and dict_builder share: rendering, with the two-phase C API, the record that
// the builder's assemble() fills, through its render_record function.
template <class Builder> class value_builder {
  public:
    // Bytes of the value as rendered.
    std::size_t size() const {
        typename Builder::records r;
        return self().assemble(r).length;
    }

    void append_to(std::string &out) const {
        typename Builder::records r;
        append_rendered(self().assemble(r), Builder::render_record, out);
    }

    std::string str() const {
        std::string out;
        append_to(out);
        return out;
    }

    error render(char *buffer, std::size_t capacity, std::size_t &written) const {
        typename Builder::records r;
        return render_into(self().assemble(r), Builder::render_record, buffer, capacity, written);
    }

  private:
    const Builder &self() const noexcept { return static_cast<const Builder &>(*this); }
};

} // namespace detail

// Renders a list value: its type keyword, then one element per add().
class list_builder : public detail::value_builder<list_builder> {
  public:
    explicit list_builder(std::string_view type = {}) : type_(type) {}

    list_builder &type(std::string_view type) {
        type_.assign(type);
        return *this;
    }

    // An element; an undecided flag writes the length when the value needs it.
    list_builder &add(std::string_view value, std::string_view type = {},
                      length_mode flag = length_mode::undecided) {
        elems_.push_back({std::string(type), std::string(value), flag});
        return *this;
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

// Renders a dictionary value: its type keyword, then one entry per add().
class dict_builder : public detail::value_builder<dict_builder> {
  public:
    explicit dict_builder(std::string_view type = {}) : type_(type) {}

    dict_builder &type(std::string_view type) {
        type_.assign(type);
        return *this;
    }

    // An entry; undecided flags write the lengths where key or value need them.
    dict_builder &add(std::string_view key, std::string_view value, std::string_view type = {},
                      length_mode key_flag = length_mode::undecided,
                      length_mode value_flag = length_mode::undecided) {
        entries_.push_back(
            {std::string(key), std::string(type), std::string(value), key_flag, value_flag});
        return *this;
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
};

struct reader_options {
    std::size_t max_value = std::size_t{1} << 20;     // longest value handed out whole (1 MiB)
    std::size_t max_buffered = std::size_t{16} << 20; // most bytes held for unfinished input
    bool raw_content = false;                         // hand the content out as the body, unsplit
    bool pieces = false; // pass values that arrive in pieces through as pieces
};

// Reads packets from a byte stream of any size: feed() appends input, next() yields the next
// event or nothing when it needs more input or has stopped on an error (see status()).
//
// Values are joined across pieces and handed out whole, up to max_value bytes: a longer value
// stops the reader with errc::value_limit (announced lengths are refused as soon as they are
// read). When the input held for an element that is not complete yet exceeds max_buffered
// bytes, the reader stops with errc::buffer_limit. With `pieces`, values whose length is
// announced (entity values with a length, bodies under a content length) are passed through
// as first, further and last pieces instead, none of them empty, whatever their size.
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
        base_ = parse_base_ = 0;
        stale_.set = true;
        waiting_ = finished_ = joining_ = false;
        error_ = {};
    }

    void feed(std::string_view bytes) {
        if (error_ || bytes.empty()) return;
        // Drop what no event can refer to any more once it is at least half the buffer, so
        // each byte is moved a bounded number of times.
        const std::size_t unused = static_cast<std::size_t>(keep_from() - base_);
        if (unused != 0 && unused * 2 >= buffer_.size()) {
            buffer_.erase(0, unused);
            base_ += unused;
        }
        buffer_.append(bytes);
        stale_.set = true;
        waiting_ = false;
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
            char oper = 0;
            mesk_string name{0, nullptr}, value{0, nullptr};
            const mesk_parse_rc rc = mesk_parse(&state_, &oper, &name, &value);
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

  private:
    std::optional<event> handle(mesk_parse_rc rc, char oper, const mesk_string &name,
                                const mesk_string &value) {
        switch (rc) {
        case MESK_PARSE_NEED_MORE:
            if (buffered() > options_.max_buffered)
                fail(layer_error(errc::buffer_limit, keep_from()));
            else if (finished_ && !idle())
                fail(layer_error(errc::truncated, joining_ ? value_offset_ : position()));
            waiting_ = true;
            return std::nullopt;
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
            return e;
        }
        default: fail(error{error_source::parse, rc, position()}); return std::nullopt;
        }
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
        if (value.length > options_.max_value && !(options_.pieces && announced)) {
            fail(layer_error(errc::value_limit, offset_of(value)));
            return std::nullopt;
        }
        event e;
        e.kind = kind;
        e.oper = oper;
        e.name = to_view(name);
        e.value = to_view(value);
        e.offset = offset_of(value);
        return e;
    }

    std::optional<event> begin(event_kind kind, char oper, const mesk_string &name,
                               const mesk_string &value) {
        if (!options_.pieces && state_.value_length > options_.max_value) {
            fail(layer_error(errc::value_limit, offset_of(value)));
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

    reader_options options_;
    mesk_parse_state state_{};
    std::string buffer_;           // input from stream offset base_ on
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
    bool waiting_ = false; // the parser asked for input that has not come yet
    bool finished_ = false;
    error error_;
    // The value being joined (or passed through as pieces).
    bool joining_ = false;
    bool announced_ = false; // pieces mode: a piece of it was handed out
    bool has_name_ = false;
    event_kind join_kind_ = event_kind::entity;
    char join_oper_ = 0;
    std::uint64_t name_offset_ = 0, name_length_ = 0, value_offset_ = 0;
    std::string name_copy_; // pieces mode: the name or method, for every piece
};

/* ==========================================================================================
 * Value views
 *
 * Each view reads a value held whole in the caller's text and is used once, in a range-for:
 *   for (const mesk::list_element &e : mesk::list_view(text)) ...
 * The items point into the text, which must outlive them. Iteration stops at the end or at
 * the first fault; status() then tells which (errc::truncated for a value that ends inside an
 * element or before its announced length).
 * ========================================================================================== */

struct end_sentinel {};

// An input iterator over a view's items.
template <class View> class value_iterator {
  public:
    using value_type = typename View::value_type;
    using reference = const value_type &;
    using pointer = const value_type *;
    using difference_type = std::ptrdiff_t;

    explicit value_iterator(View *view) noexcept : view_(view) {}
    reference operator*() const noexcept { return view_->current_; }
    pointer operator->() const noexcept { return &view_->current_; }
    value_iterator &operator++() {
        view_->advance();
        return *this;
    }
    bool at_end() const noexcept { return !view_->has_; }
    friend bool operator==(const value_iterator &i, end_sentinel) noexcept { return i.at_end(); }
    friend bool operator!=(const value_iterator &i, end_sentinel) noexcept { return !i.at_end(); }

  private:
    View *view_;
};

// Shared parts of the views: the current item, the end and the status.
template <class View, class Item> class value_view_base {
  public:
    using value_type = Item;
    value_iterator<View> begin() noexcept {
        return value_iterator<View>(static_cast<View *>(this));
    }
    end_sentinel end() const noexcept { return {}; }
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

struct list_element {
    std::string_view type; // empty for none
    std::string_view value;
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
                return yield({to_view(type_out_), to_view(value_out_)},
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

struct dict_entry {
    std::string_view key;
    std::string_view type; // the value's type, empty for none
    std::string_view value;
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
                has_key_ = true;
                continue;
            case MESK_PARSE_DICT_VALUE_AT_END:
                if (state_.part == MESK_DICT_PART_VALUE && state_.value_length_found &&
                    state_.value_parsed < state_.value_length)
                    return stop(layer_error(errc::truncated, state_.cursor));
                [[fallthrough]];
            case MESK_PARSE_DICT_VALUE:
                has_key_ = false;
                return yield({key_, to_view(type_out_), to_view(value_out_)},
                             rc == MESK_PARSE_DICT_VALUE_AT_END);
            case MESK_PARSE_DICT_END:
                if (state_.part == MESK_DICT_PART_TYPE) type_ = to_view(type_out_);
                if (state_.value_length_found && state_.value_parsed < state_.value_length)
                    return stop(layer_error(errc::truncated, state_.cursor));
                if (has_key_) { // a key at the very end: its value is empty
                    has_key_ = false;
                    return yield({key_, {}, {}}, true);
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

} // namespace mesk

#endif /* MESK_HPP */
