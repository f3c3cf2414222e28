/* mesk/reader.hpp: stream_reader (events) and packet_reader (whole packets) over a byte
 * stream of any size.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_READER_HPP
#define MESK_READER_HPP

#include "errors.hpp"
#include "packet.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The reader's rare paths (limits near being passed), kept out of its loop.
#if defined(__GNUC__) || defined(__clang__)
#define MESK_READER_COLD [[gnu::noinline, gnu::cold]]
#else
#define MESK_READER_COLD
#endif

namespace mesk {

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
// prepare(), commit(), next(), finish() or reset() on it.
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
    // The space behind the bytes, up to the capacity, and taking in what was written there.
    char *space() noexcept { return data_ + size_; }
    void grow(std::size_t n) noexcept { size_ += n; }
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

// Reads packets from a byte stream of any size: feed() appends input (or prepare() and
// commit() receive it in place), next() yields the next event or nothing when it needs more
// input or has stopped on an error (see status()).
//
// Values and bodies are joined across pieces and handed out whole, up to max_value bytes;
// names hold at most max_name bytes and lengths at most max_digits digits. Each limit holds
// while its element is still arriving: the byte fed beyond it stops the reader with
// errc::value_limit, name_limit or digits_limit at the element's first byte, as when the
// element comes whole (announced lengths are refused as soon as they are read). When the input
// held for an element that is not complete yet exceeds max_buffered bytes, the reader stops
// with errc::buffer_limit at the first byte held for it. With `pieces`, values whose length is
// announced (entity values with a length, bodies under a content length) are passed through
// as first, further and last pieces instead, none of them empty, whatever their size.
//
// The buffer limit is the same however the input is cut: an element is refused when more than
// max_buffered of its bytes come before the last byte it needs, whether that byte comes in the
// same feed() or later. Its bytes are held from its start: a modifier line from its operator
// (a joined value from its name once its head is read), a content-length line from its first
// digit, a body from its method line (raw content from its first byte) to the end of its
// terminator line when it has no length; a value passed through as pieces only for its head.
// Where two limits are passed by the same element, the one passed first in the stream stops
// the reader (for an announced length past max_value, as soon as the length is read).
//
// Which fault stops the reader, and at which offset, never depends on where the input is cut:
// the first in stream order wins. A run (name, digits, value or body) passes its limit at the
// byte past it, the buffer limit at the byte past max_buffered from where the element is held,
// a parse error at the byte where it stands; when two fall on the same byte, the run's limit
// wins. So a name longer than max_name is refused even when the line goes on to a longer
// value or a malformed length, since a cut inside the name would have refused it there.
//
// Memory: after feed() the reader holds at most max_buffered bytes (and one) plus that feed's
// bytes, when next() is drained after each feed. A larger feed is taken in whole when the
// parser is not waiting for a pending element (it may hold many packets), so feed input in
// pieces of a bounded size, or receive it in place with prepare() and commit(), to keep the
// peak at max_buffered plus one piece; while an element is pending, bytes of a feed past
// max_buffered and one more are not taken in once they cannot end it.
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
        base_ = parse_base_ = packet_start_ = wait_from_ = 0;
        length_line_ = length_line_digits_ = 0;
        stale_.set = true;
        waiting_ = finished_ = joining_ = length_seen_ = false;
        error_ = passed_name_ = {};
    }

    // Appends a copy of the bytes; ignored once the reader has stopped.
    void feed(std::string_view bytes) {
        if (error_ || bytes.empty()) return;
        stale_.set = true;
        if (!waiting_) {
            append(bytes);
            return;
        }
        const std::size_t room = room_while_waiting(bytes.size());
        append(bytes.substr(0, room));
        waiting_ = !worth_a_call();
        if (bytes.size() > room && !waiting_ && !past_a_limit_) append(bytes.substr(room));
    }

    // Input received in place: writable space for at least n bytes behind the input held, so
    // that a read() or recv() lands where the parser reads it. Write into it, then commit()
    // the bytes written; the space is valid until the next call on the reader. The buffer grows
    // as for feed() of n bytes.
    char *prepare(std::size_t n) {
        reserve_for(n);
        return buffer_.space();
    }

    // Takes in the first n bytes written into the space prepare() gave (n at most what was
    // asked for), as feed() takes in the same bytes: while an element is pending, bytes past
    // max_buffered and one more are dropped again once they cannot end it.
    void commit(std::size_t n) {
        if (error_ || n == 0) return;
        stale_.set = true;
        if (!waiting_) {
            buffer_.grow(n);
            return;
        }
        const std::size_t room = room_while_waiting(n);
        buffer_.grow(room);
        waiting_ = !worth_a_call();
        if (n > room && !waiting_ && !past_a_limit_) buffer_.grow(n - room);
    }

    // No more input. When all input fed has been read (next() gave nothing), a stream that
    // ends inside a packet stops the reader with errc::truncated here, so that status() tells
    // at once; else the next() that reaches the end does.
    void finish() noexcept {
        finished_ = true;
        if (waiting_ && !error_ && !idle())
            fail(layer_error(errc::truncated, joining_ ? value_offset_ : position()));
        waiting_ = false;
    }

    std::optional<event> next() {
        while (!error_ && !waiting_) {
            set_buffer_if_stale();
            note_length_line();
            held_from_ = keep_from();
            cursor_before_ = state_.cursor;
            // With more than max_buffered bytes at hand, a parse error may be found in bytes a
            // cut stream would not have waited for (see waited_over()): the call is kept.
            before_kept_ = buffered() > options_.max_buffered;
            if (before_kept_) before_ = state_;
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
    // dropped by the next feed() or prepare(). With held() a caller can show or forward the input it read.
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
    // Points the parser at the input from its position on after new input or a copy.
    void set_buffer_if_stale() noexcept {
        if (!stale_.set) return;
        const std::uint64_t at = position();
        const std::size_t start = static_cast<std::size_t>(at - base_);
        mesk_parse_buffer_set(&state_, buffer_.data() + start, buffer_.size() - start);
        parse_base_ = at;
        stale_.set = false;
    }

    // Whether the next call of next() reads the parser's next element: no error, no wait
    // for input, no value being joined.
    bool at_rest() const noexcept { return !error_ && !waiting_ && !joining_; }

    std::optional<event> handle(mesk_parse_rc rc, char oper, const mesk_string &name,
                                const mesk_string &value) {
        if (rc < 0) {
            const error e = parse_failure(rc);
            fail(first_fault(e, waited_over()));
            return std::nullopt;
        }
        if (rc != MESK_PARSE_NEED_MORE && near_buffer_limit() && passed_buffer_limit(rc)) {
            fail(layer_error(errc::buffer_limit, held_from_));
            return std::nullopt;
        }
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

    // Whether more than max_buffered bytes from held_from_ came before the parser's position,
    // less `last` bytes: a cut there would have held them with the element unfinished.
    bool held_over(std::uint64_t last) const noexcept { return held_over_at(position(), last); }
    bool held_over_at(std::uint64_t end, std::uint64_t last) const noexcept {
        const std::uint64_t held = end - held_from_;
        return held > last && held - last > options_.max_buffered;
    }
    // Where the element just read was held from, had the input been cut inside it; for the
    // packet reader always the packet's first byte, from which it holds every packet.
    void hold_from(std::uint64_t at) noexcept {
        if (!hold_packets_) held_from_ = at;
    }
    // Whether the element just read may have passed max_buffered at all: it begins at or after
    // held_from_ and needs no byte past its terminator line.
    bool near_buffer_limit() const noexcept { return held_over_at(position() + 3, 0); }
    // A value with an announced length that came whole would have been joined, held from its
    // name (or its first byte) to its last byte.
    bool joined_over(const mesk_string &name, const mesk_string &value,
                     std::uint64_t last = 1) noexcept {
        hold_from(name.data != nullptr ? offset_of(name) : offset_of(value));
        return held_over_at(offset_of(value) + value.length, last);
    }
    // A body is held from its method line on (after the content-length line), or from its
    // first byte when there is none.
    std::uint64_t body_start(const mesk_string &name, const mesk_string &value) const noexcept {
        return name.data != nullptr ? offset_of(name) : offset_of(value);
    }
    // The bytes of "\n|\n" after a body without a length; raw content keeps the "\n".
    std::uint64_t terminator() const noexcept { return options_.raw_content ? 2 : 3; }
    // For a value passed through as pieces only its head is held: up to the value's start,
    // whose last byte (the tab) ends it. Raw content has no piece before its first byte, so
    // its head is held until that byte comes.
    bool head_over(event_kind kind, const mesk_string &value) const noexcept {
        return held_over_at(offset_of(value),
                            kind == event_kind::body && options_.raw_content ? 0 : 1);
    }

    // A modifier line, or the element in which a parse error was found, is held from its own
    // start, after what the call read before it (a cut there would have waited at that start).
    void hold_from_element_start() noexcept {
        if (held_from_ != parse_base_ + cursor_before_) return;
        const std::uint64_t start = parse_base_ + state_.element_start;
        if (start > held_from_ && start <= position()) hold_from(start);
    }

    // A line the call read after other bytes (a terminator or state line behind a routing
    // header) is held from where a cut before its last byte (`cut`) would have left the
    // parser waiting: the call is made again on the input cut there.
    void hold_from_last_wait(std::uint64_t cut) noexcept {
        if (!before_kept_ || hold_packets_ || joining_ ||
            held_from_ != parse_base_ + cursor_before_ || cut <= held_from_ + 1)
            return;
        mesk_parse_state s = before_;
        s.buffer.length = static_cast<std::size_t>(cut - parse_base_);
        char oper = 0;
        mesk_string name{0, nullptr}, value{0, nullptr};
        if (mesk_parse(&s, &oper, &name, &value) != MESK_PARSE_NEED_MORE) return;
        const std::uint64_t start = parse_base_ + s.cursor;
        if (start > held_from_ && start < position()) held_from_ = start;
    }

    // After a parse error found within max_buffered bytes of where its element is held:
    // whether the parser needed bytes past the limit to find it, so that a cut stream would
    // have held more than max_buffered bytes waiting for them. The call is made again on the
    // input cut just past the limit; when it still asks for more, the element it waits at is
    // held from where the limit was passed (or from a later start, where the limit is tried
    // again). On true, held_from_ is where the buffer limit is reported.
    MESK_READER_COLD bool waited_over() noexcept {
        if (!before_kept_) return false;
        const bool fixed = hold_packets_ || (joining_ && !options_.pieces);
        const std::uint64_t end = parse_base_ + before_.buffer.length;
        std::uint64_t from = held_from_;
        while (end - from > options_.max_buffered) {
            const std::uint64_t cut = from + options_.max_buffered + 1;
            mesk_parse_state s = before_;
            s.buffer.length = static_cast<std::size_t>(cut - parse_base_);
            char oper = 0;
            mesk_string name{0, nullptr}, value{0, nullptr};
            if (mesk_parse(&s, &oper, &name, &value) != MESK_PARSE_NEED_MORE) return false;
            const std::uint64_t start = fixed ? from : parse_base_ + s.cursor;
            if (start <= from) {
                held_from_ = from;
                return true;
            }
            from = start;
        }
        return false;
    }

    // Near the buffer limit: where the element the call read is held from, and whether it
    // passed the limit, unless whole() or begin() check that with its other limits.
    bool passed_buffer_limit(mesk_parse_rc rc) noexcept {
        if (rc == MESK_PARSE_ROUTING_MODIFIER || rc == MESK_PARSE_ENTITY_MODIFIER ||
            rc == MESK_PARSE_ENTITY_FIRST)
            hold_from_element_start();
        // A state operation is told by the byte after it, which the call leaves unread.
        const bool state = rc == MESK_PARSE_STATE_QUESTION || rc == MESK_PARSE_STATE_EQUALS;
        if (rc == MESK_PARSE_PACKET_DONE || state) hold_from_last_wait(position() - !state);
        // The element just read: a cut before its last byte would have held all but that byte.
        return held_over(state ? 0 : 1) && !(options_.pieces && joining_) &&
               !is_element_with_limits(rc);
    }

    // Whether the event begins an element whose own limits whole() or begin() check, with
    // max_buffered among them.
    bool is_element_with_limits(mesk_parse_rc rc) const noexcept {
        switch (rc) {
        case MESK_PARSE_ROUTING_MODIFIER:
        case MESK_PARSE_ENTITY_MODIFIER:
        case MESK_PARSE_ENTITY_FIRST: return true;
        case MESK_PARSE_BODY_FIRST:
        case MESK_PARSE_BODY: return !joining_;
        default: return false;
        }
    }

    // Of an element's own limit fault `e` (or a parse error) and max_buffered passed (`over`),
    // the one a cut stream meets first: a run limit is passed at its run's byte `limit`, the
    // buffer limit at byte max_buffered from held_from_, a parse error only where it stands.
    error first_fault(const error &e, bool over) const noexcept {
        if (!over) return e;
        const error buffer = layer_error(errc::buffer_limit, held_from_);
        if (!e || e.source != error_source::layer) return buffer;
        std::uint64_t limit = ~std::uint64_t{0};
        switch (static_cast<errc>(e.code)) {
        case errc::value_limit: limit = options_.max_value; break;
        case errc::name_limit: limit = options_.max_name; break;
        case errc::digits_limit: limit = options_.max_digits; break;
        default: return e;
        }
        // The run's limit is passed first when e.offset + limit <= held_from_ + max_buffered.
        const std::uint64_t most = options_.max_buffered;
        if (e.offset < held_from_) return e;
        return limit <= most && e.offset - held_from_ <= most - limit ? e : buffer;
    }

    // The parser waits for input: note what can end the pending element, so that it is called
    // again only once that has come, and stop if the element has passed a limit already.
    void need_more() {
        wait_ = mesk_parse_waiting(&state_);
        wait_from_ = position();
        past_a_limit_ = false;
        passed_name_ = name_limit_before(state_.cursor, state_.cursor + wait_.run,
                                         state_.buffer.length);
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
        const std::size_t from = static_cast<std::size_t>(wait_from_ - base_);
        const std::uint64_t length = mesk_parse_wait_length(&wait_, buffer_.data() + from,
                                                            buffer_.size() - from, state_.flags);
        const std::uint64_t held_from = keep_from();
        const bool run_over = length > limit;
        const bool held_over = end - held_from > options_.max_buffered;
        // A name that passed max_name before the pending run did so before any of its bytes.
        if (passed_name_)
            return !held_over || passed_name_.offset - held_from + options_.max_name <=
                                     options_.max_buffered
                       ? passed_name_
                       : layer_error(errc::buffer_limit, held_from);
        if (run_over && (!held_over || run + limit <= held_from + options_.max_buffered))
            return layer_error(code, run);
        if (held_over) return layer_error(errc::buffer_limit, held_from);
        return {};
    }

    // A parse error, unless the element it ends passed a limit before it: the run in which the
    // error was found is the one a wait at that byte would have been for.
    error parse_failure(mesk_parse_rc rc) const noexcept {
        const mesk_parse_wait w = mesk_parse_wait_fault(&state_);
        if (const error name = name_limit_before(state_.element_start,
                                                 state_.element_start + w.run, state_.cursor))
            return name;
        const std::uint64_t run = parse_base_ + state_.element_start + w.run;
        const auto [limit, code] = run_limit(w.until);
        if (position() > run && position() - run > limit) return layer_error(code, run);
        return error{error_source::parse, rc, position()};
    }

    // The name of the element that begins at `from` in the parser's buffer, when it lies
    // before the run `current` (a value, a body, the digits of a value length, or a fault)
    // and passed max_name within the bytes before `end`: errc::name_limit at its first byte.
    // A cut there finds the name still arriving and refuses it, so a whole element must too,
    // whatever comes after it. The parser's walk over the pending bytes, with the buffer
    // ending early, tells where the name begins and whether it ran past the limit.
    error name_limit_before(std::uint64_t from, std::uint64_t current,
                            std::uint64_t end) const noexcept {
        mesk_parse_state s = state_;
        s.cursor = from;
        // The name begins after at most a "\n" and a glyph.
        for (std::uint64_t k = 1; k <= 3 && k <= end - from; ++k) {
            s.buffer.length = static_cast<std::size_t>(from + k);
            const mesk_parse_wait w = mesk_parse_waiting(&s);
            if (w.until != MESK_PARSE_WAIT_NAME_END) continue;
            const std::uint64_t name = from + w.run;
            if (name >= current || end - name <= options_.max_name) return {};
            s.buffer.length = static_cast<std::size_t>(name + options_.max_name + 1);
            const mesk_parse_wait past = mesk_parse_waiting(&s);
            if (past.until == MESK_PARSE_WAIT_NAME_END && from + past.run == name)
                return layer_error(errc::name_limit, parse_base_ + name);
            return {};
        }
        return {};
    }

    // Where the content-length line would begin if the next call reads it, and its digits.
    void note_length_line() noexcept {
        if (state_.part == MESK_PART_NEW_PACKET) length_seen_ = false;
        if (length_seen_) return;
        std::uint64_t digits = 0;
        const std::uint64_t at = mesk_parse_length_line(&state_, &digits);
        if (at == UINT64_MAX) return;
        length_line_ = position() + at;
        length_line_digits_ = digits;
    }

    // Once per packet, when the call just made read the digits of a content length: their
    // number against max_digits.
    error length_digits(mesk_parse_rc rc) {
        if (length_seen_ || !state_.content_length_found ||
            (rc == MESK_PARSE_NEED_MORE && state_.part == MESK_PART_NEW_PACKET))
            return {};
        length_seen_ = true;
        // The digits are held from the line's start (the packet reader's from the packet's)
        // until the byte after them: more than max_buffered bytes so held pass the buffer
        // limit too, which comes first when it is passed before the digits' own.
        const bool digits_over = length_line_digits_ > options_.max_digits;
        const std::uint64_t from = hold_packets_ ? packet_start_ : length_line_;
        const std::uint64_t before = length_line_ - from;
        if (before + length_line_digits_ > options_.max_buffered &&
            (!digits_over || before + options_.max_digits > options_.max_buffered))
            return layer_error(errc::buffer_limit, from);
        return digits_over ? layer_error(errc::digits_limit, length_line_) : error{};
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

    // The limits on an element that came whole and may have passed max_buffered too: which
    // one a cut stream would have met first.
    MESK_READER_COLD error limit_near_buffer_limit(event_kind kind, const mesk_string &name,
                                  const mesk_string &value, bool announced) noexcept {
        const bool passed = options_.pieces && announced;
        const error limit = element_limit(kind, name, value, !passed);
        // An announced length past max_value is refused once read, when only the head is held.
        const bool head_only =
            passed || (announced && limit.code == static_cast<int>(errc::value_limit));
        // A body is held from its method line on; without a length, until its terminator line
        // has come whole.
        if (kind == event_kind::body) hold_from(body_start(name, value));
        const bool over = head_only   ? head_over(kind, value)
                          : announced ? head_over(kind, value) || joined_over(name, value)
                          : kind == event_kind::body
                              ? held_over_at(offset_of(value) + value.length + terminator(), 1)
                              : held_over(0);
        return first_fault(limit, over);
    }

    std::optional<event> whole(event_kind kind, char oper, const mesk_string &name,
                               const mesk_string &value) {
        // In pieces mode a value with an announced length is not limited, whether it comes
        // whole or in pieces.
        const bool announced = kind == event_kind::entity ? state_.value_length_found != 0
                               : kind == event_kind::body ? state_.content_length_found != 0
                                                          : false;
        const error limit = near_buffer_limit()
                                ? limit_near_buffer_limit(kind, name, value, announced)
                                : element_limit(kind, name, value, !(options_.pieces && announced));
        if (limit) {
            fail(limit);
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
        // An announced length past max_value is refused once read, when only the head is held.
        bool head_only = options_.pieces;
        if (!limit && !options_.pieces && state_.value_length > options_.max_value) {
            limit = layer_error(errc::value_limit, offset_of(value));
            head_only = true;
        }
        // Joined, the value is held from its name (or its first byte) on, all of it so far.
        if (kind == event_kind::body) hold_from(body_start(name, value));
        const bool over = near_buffer_limit() &&
                          (head_over(kind, value) || (!head_only && joined_over(name, value, 0)));
        limit = first_fault(limit, over);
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

    // Of n bytes arriving while the parser waits for a pending element, how many to take in
    // before looking at them: no more than lets the element pass max_buffered by one byte, for
    // if they do not end it, the rest is never needed.
    std::size_t room_while_waiting(std::size_t n) const noexcept {
        const std::size_t held = buffered();
        const std::size_t below = held < options_.max_buffered ? options_.max_buffered - held : 0;
        return below < n ? below + 1 : n;
    }

    void append(std::string_view bytes) {
        reserve_for(bytes.size());
        buffer_.append(bytes);
    }

    // Makes room for n more bytes. What no event can refer to any more is dropped first when it
    // is at least half the buffer, or when the buffer would grow otherwise, so each byte is
    // moved a bounded number of times. The buffer grows by doubling, but not past max_buffered
    // and one byte while the parser waits for a pending element, which cannot need more.
    void reserve_for(std::size_t n) {
        const std::size_t unused = static_cast<std::size_t>(keep_from() - base_);
        const bool full = buffer_.size() + n > buffer_.capacity();
        if (unused != 0 && (unused * 2 >= buffer_.size() || full)) {
            buffer_.drop_front(unused);
            base_ += unused;
            stale_.set = true;
        }
        const std::size_t needed = buffer_.size() + n;
        if (needed > buffer_.capacity()) {
            std::size_t grown = buffer_.capacity() * 2;
            const std::size_t most = options_.max_buffered; // below grown, so most + 1 fits
            if (waiting_ && grown > most && needed - 1 <= most) grown = most + 1;
            buffer_.reserve(grown > needed ? grown : needed);
            stale_.set = true;
        }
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
    error passed_name_;         // the pending element's name, complete, passed max_name
    mesk_parse_wait wait_{};
    std::uint64_t wait_from_ = 0;
    bool finished_ = false;
    error error_;
    // Where the current packet's content-length line begins, its digits, and whether they
    // have been counted against max_digits.
    std::uint64_t length_line_ = 0, length_line_digits_ = 0;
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
    std::uint64_t held_from_ = 0; // keep_from() before the parser's last call
    std::uint64_t cursor_before_ = 0;
    mesk_parse_state before_{}; // the parser's record before its last call, when kept
    bool before_kept_ = false;
};

/* ==========================================================================================
 * Packet reader
 * ========================================================================================== */

// A modifier of a packet read, as a packet_view holds it: views into the reader. `flag` is
// required when a value length was written, else omitted.
struct modifier_view {
    char oper = ':';
    std::string_view name;
    std::string_view value;
    length_mode flag = length_mode::omitted;

    // An owned copy.
    modifier to_modifier() const { return {oper, std::string(name), std::string(value), flag}; }
};

// The modifiers of one header of a packet view, in stream order: a contiguous range.
class modifier_range {
  public:
    using value_type = modifier_view;
    using iterator = const modifier_view *;
    using const_iterator = const modifier_view *;

    modifier_range() noexcept = default;
    modifier_range(const modifier_view *first, std::size_t count) noexcept
        : first_(first), count_(count) {}

    const modifier_view *begin() const noexcept { return first_; }
    const modifier_view *end() const noexcept { return first_ + count_; }
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    const modifier_view &operator[](std::size_t i) const noexcept { return first_[i]; }

    // The first modifier of that name, or nullptr; its value, or nothing.
    const modifier_view *find(std::string_view name) const noexcept {
        for (const modifier_view &m : *this)
            if (m.name == name) return &m;
        return nullptr;
    }
    std::optional<std::string_view> value(std::string_view name) const noexcept {
        const modifier_view *m = find(name);
        return m == nullptr ? std::nullopt : std::optional<std::string_view>(m->value);
    }

  private:
    const modifier_view *first_ = nullptr;
    std::size_t count_ = 0;
};

// A packet as packet_reader::next_view() hands it out: the fields of mesk::packet, every text
// a view into the reader's buffer and the modifiers in storage the reader reuses, so reading
// it costs no allocation. Valid until the next call of next(), next_view(), feed(),
// prepare(), commit() or reset() on the reader; to_packet() makes an owned copy.
MESK_DEPRECATED_ALIAS_BEGIN
struct packet_view {
    modifier_range routing;
    char state = 0; // the state operation glyph ("=" or "?"), 0 for none
    modifier_range entity;
    std::string_view method;
    std::string_view body; // with reader_options::raw_content, the whole content
    bool raw = false;      // read with raw_content: `body` is the content, undivided
    // Whether the content-length line was written (omitted also for a packet without
    // content), as mesk_packet.flag.
    length_mode flag = length_mode::omitted;
    // The number on the content-length line, 0 when none was written.
    std::uint64_t content_length = 0;
    // The former name of content_length, kept equal to it by the reader for one release.
    [[deprecated("the number is content_length, whether it was written is flag")]]
    std::uint64_t content_size = 0;
    std::uint64_t offset = 0; // stream offset of the packet's first byte
    std::uint64_t end = 0;    // stream offset just past its terminator line
    std::string_view bytes;   // the packet's bytes as they came in the stream

    const modifier_view *find_routing(std::string_view name) const noexcept {
        return routing.find(name);
    }
    const modifier_view *find_entity(std::string_view name) const noexcept {
        return entity.find(name);
    }
    std::optional<std::string_view> routing_value(std::string_view name) const noexcept {
        return routing.value(name);
    }
    std::optional<std::string_view> entity_value(std::string_view name) const noexcept {
        return entity.value(name);
    }

    // An owned copy, which outlives the reader.
    packet to_packet() const {
        packet p;
        p.routing.reserve(routing.size());
        for (const modifier_view &m : routing)
            p.routing.push_back(m.to_modifier());
        p.state = state;
        p.entity.reserve(entity.size());
        for (const modifier_view &m : entity)
            p.entity.push_back(m.to_modifier());
        p.method.assign(method);
        p.body.assign(body);
        p.raw = raw;
        p.flag = flag;
        p.content_length = content_length;
        p.content_size = content_length;
        p.offset = offset;
        p.end = end;
        return p;
    }
};
MESK_DEPRECATED_ALIAS_END

// Reads whole packets from a byte stream of any size: feed() appends input (or prepare() and
// commit() receive it in place), next_view() yields a view of the next packet, or nothing
// when it needs more input or has stopped on an error (see status()).
//
// The loop: feed(chunk); while (auto p = reader.next_view()) use(*p); at the end of input
// finish(), drain next_view() again, and check status(). Once the buffer and the modifier
// storage have grown to the packets' size this loop allocates nothing. next() yields the same
// packets as owned mesk::packet records instead, at an allocation per string.
//
// The limits are the stream reader's: no value longer than max_value (errc::value_limit), and
// no more than max_buffered bytes held for the packet being read, which is held whole from its
// first byte to its terminator line (errc::buffer_limit at the packet's first byte, whichever
// element passed it). As for the stream reader, the first fault in stream order wins. Values are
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

    // Appends input; see stream_reader::feed().
    void feed(std::string_view bytes) {
        has_bytes_ = false;
        reader_.feed(bytes);
    }
    // Input received in place; see stream_reader::prepare() and commit().
    char *prepare(std::size_t n) {
        has_bytes_ = false;
        return reader_.prepare(n);
    }
    void commit(std::size_t n) {
        has_bytes_ = false;
        reader_.commit(n);
    }

    // No more input: a stream that ends inside a packet stops the reader with errc::truncated
    // here, once the packets before the cut have been read with next_view() or next().
    void finish() noexcept { reader_.finish(); }

    // The next packet as a view into the reader, or nothing.
    std::optional<packet_view> next_view() {
        has_bytes_ = false;
        // Each way builds the view where the caller receives it.
        if (!open_ && reader_.at_rest()) return read_in_buffer();
        return read_by_events();
    }

    // The next packet as an owned record, or nothing.
    std::optional<packet> next() {
        const std::optional<packet_view> view = next_view();
        if (!view) return std::nullopt;
        return view->to_packet();
    }

    // The bytes of the packet the last next() or next_view() returned, as they came in the
    // stream; empty before the first packet and after feed(), prepare(), commit() or reset().
    // Valid until the next call of one of those.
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
    // A text of the packet being read by its stream offset: the buffer may move while the
    // packet arrives, but holds the packet whole from its first byte.
    struct held_span {
        std::uint64_t offset = 0, length = 0;
    };
    struct held {
        char oper;
        held_span name, value;
        bool length_written;
    };

    static reader_options joined(reader_options options) noexcept {
        options.pieces = false;
        return options;
    }

    held_span held_text(std::string_view text) const noexcept {
        if (text.empty()) return {};
        return {reader_.base_ + static_cast<std::uint64_t>(text.data() - reader_.buffer_.data()),
                text.size()};
    }
    held held_modifier(const event &e, bool length_written) const noexcept {
        return {e.oper, held_text(e.name), held_text(e.value), length_written};
    }
    std::string_view text(const held_span &s) const noexcept {
        return s.length == 0 ? std::string_view{} : reader_.stored(s.offset, s.length);
    }

    void begin() {
        modifiers_.clear();
        routing_count_ = 0;
        state_ = 0;
        method_ = body_ = {};
        open_ = true;
    }

    // The next packet from the stream reader's events.
    std::optional<packet_view> read_by_events() {
        while (std::optional<event> e = reader_.next()) {
            if (!open_) begin();
            switch (e->kind) {
            case event_kind::routing:
                modifiers_.push_back(held_modifier(*e, false));
                ++routing_count_;
                break;
            case event_kind::state: state_ = e->oper; break;
            case event_kind::entity:
                modifiers_.push_back(held_modifier(*e, e->length_written));
                break;
            case event_kind::body:
                method_ = held_text(e->name);
                body_ = held_text(e->value);
                break;
            case event_kind::end: return end(*e);
            }
        }
        return std::nullopt;
    }

    // Makes a value where it is to be stored: std::optional's in-place constructor
    // initializes its value from the conversion's result itself, not from a copy.
    template <class Make> struct view_maker {
        explicit view_maker(Make m) noexcept : make(m) {}
        operator packet_view() const noexcept { return make(); }
        Make make;
    };

    // A packet that lies whole in the buffer, read with the stream reader's calls and checks
    // but without its events: each element goes straight into the view. It takes only what
    // the event path would hand out unchanged, every element whole and far from every limit;
    // anything else (more input needed, a piece, an error, a limit near) puts the parser back
    // where it was, and the event path reads the packet again from there, so both give the
    // same packets and the same errors at the same offsets.
    std::optional<packet_view> read_in_buffer() {
        stream_reader &r = reader_;
        r.set_buffer_if_stale();
        mesk_parse_state &s = r.state_;
        mesk_parse_state saved = s;
        const reader_options &o = r.options_;
        bool seen = r.length_seen_;
        std::uint64_t line = r.length_line_, digits = r.length_line_digits_, cursor = 0;
        // Before each call until the content-length line is read: what
        // mesk_parse_length_line() tells the line's place from (the part, the routing header
        // read so far and the cursor; the buffer stays), kept instead of the whole record,
        // which the call has just written.
        std::int32_t part = 0;
        std::uint64_t routing_length = 0;
        std::size_t count = 0, routing = 0;
        char stateop = 0;
        mesk_string method{0, nullptr}, body{0, nullptr};
        // The views go straight into the storage the event path fills at a packet's end.
        modifier_view *views = views_.data();
        std::size_t room = views_.size();
        const auto add = [&](char oper, const mesk_string &name, const mesk_string &value,
                             length_mode flag) {
            if (count == room) {
                try {
                    views_.resize(count < 8 ? 8 : 2 * count);
                } catch (...) {
                    s = saved; // the packet stays unread
                    throw;
                }
                views = views_.data();
                room = views_.size();
            }
            modifier_view &m = views[count++];
            m.oper = oper;
            m.name = to_view(name);
            m.value = to_view(value);
            m.flag = flag;
        };
        // As stream_reader::note_length_line() and length_digits(), but asking where the line
        // was only once the call that read it is known. Only the first call can stand at a
        // packet's start.
        if (s.part == MESK_PART_NEW_PACKET) seen = false;
        for (;;) {
            if (!seen) {
                cursor = s.cursor;
                part = s.part;
                routing_length = s.routing_length;
            }
            // Every event taken below fills oper and value; a body fills the name only when
            // the same call read the method.
            char oper;
            mesk_string name{0, nullptr}, value;
            const mesk_parse_rc rc = mesk_parse(&s, &oper, &name, &value);
            if (!seen && s.content_length_found) {
                // The saved record, given those fields for the call and then its own back.
                const std::int32_t saved_part = saved.part;
                const std::uint64_t saved_routing = saved.routing_length,
                                    saved_cursor = saved.cursor;
                saved.part = part;
                saved.routing_length = routing_length;
                saved.cursor = cursor;
                std::uint64_t d = 0;
                const std::uint64_t at = mesk_parse_length_line(&saved, &d);
                saved.part = saved_part;
                saved.routing_length = saved_routing;
                saved.cursor = saved_cursor;
                if (at == UINT64_MAX || d > o.max_digits || d > o.max_buffered) break;
                line = r.parse_base_ + cursor + at;
                digits = d;
                seen = true;
            }
            switch (rc) {
            case MESK_PARSE_ROUTING_MODIFIER:
            case MESK_PARSE_ENTITY_MODIFIER: {
                // The checks of stream_reader::element_limit(), the digits of a value length
                // counted between the name's end and the tab.
                const bool entity = rc == MESK_PARSE_ENTITY_MODIFIER;
                const bool length = entity && s.value_length_found;
                if (name.length > o.max_name || value.length > o.max_value) break;
                if (length && (name.data == nullptr || value.data == nullptr ||
                               static_cast<std::uint64_t>(value.data - name.data) -
                                       name.length - 2 >
                                   o.max_digits))
                    break;
                add(oper, name, value, detail::written_mode(length));
                routing += !entity;
                continue;
            }
            case MESK_PARSE_STATE_QUESTION:
            case MESK_PARSE_STATE_EQUALS: stateop = oper; continue;
            case MESK_PARSE_BODY:
                if (name.length > o.max_name || value.length > o.max_value) break;
                method = name;
                body = value;
                continue;
            case MESK_PARSE_PACKET_DONE: {
                // Past this the event path checks max_buffered element by element.
                const std::uint64_t start = r.packet_start_, end = r.position();
                if (end + 3 - start > o.max_buffered) break;
                r.length_seen_ = seen;
                r.length_line_ = line;
                r.length_line_digits_ = digits;
                r.packet_start_ = end;
                bytes_offset_ = start;
                bytes_length_ = end - start;
                has_bytes_ = true;
                const std::uint64_t length = r.content_length();
                // Built in place from its fields, with no pass that clears it first.
                return std::optional<packet_view>(std::in_place, view_maker{[&]() noexcept {
                    MESK_DEPRECATED_ALIAS_BEGIN
                    return packet_view{modifier_range(views, routing),
                                       stateop,
                                       modifier_range(views + routing, count - routing),
                                       to_view(method),
                                       to_view(body),
                                       o.raw_content,
                                       detail::written_mode(s.content_length_found != 0),
                                       length,
                                       length,
                                       start,
                                       end,
                                       r.stored(start, end - start)};
                    MESK_DEPRECATED_ALIAS_END
                }});
            }
            default: break;
            }
            break;
        }
        s = saved;
        return read_by_events();
    }

    std::optional<packet_view> end(const event &e) {
        open_ = false;
        packet_view p;
        p.offset = reader_.packet_start_;
        p.end = e.offset + 2;
        const std::uint64_t length = p.end - p.offset;
        // Fed whole, a packet is never cut short where a limit could catch it: the same limit
        // applies to the whole packet at its end.
        if (length > reader_.options().max_buffered) {
            reader_.fail(layer_error(errc::buffer_limit, p.offset));
            return std::nullopt;
        }
        if (views_.size() < modifiers_.size()) views_.resize(modifiers_.size());
        for (std::size_t i = 0; i < modifiers_.size(); ++i) {
            const held &m = modifiers_[i];
            views_[i] = {m.oper, text(m.name), text(m.value), detail::written_mode(m.length_written)};
        }
        p.routing = modifier_range(views_.data(), routing_count_);
        p.state = state_;
        p.entity =
            modifier_range(views_.data() + routing_count_, modifiers_.size() - routing_count_);
        p.method = text(method_);
        p.body = text(body_);
        p.raw = reader_.options().raw_content;
        p.flag = detail::written_mode(e.length_written);
        p.content_length = e.content_length;
        MESK_DEPRECATED_ALIAS_BEGIN
        p.content_size = e.content_length;
        MESK_DEPRECATED_ALIAS_END
        p.bytes = reader_.stored(p.offset, length);
        bytes_offset_ = p.offset;
        bytes_length_ = length;
        has_bytes_ = true;
        reader_.packet_start_ = p.end;
        return p;
    }

    stream_reader reader_;
    // The packet being read: its modifiers (routing first) and body by stream offset, and the
    // views handed out, both kept for the next packet so that their storage is reused.
    std::vector<held> modifiers_;
    std::vector<modifier_view> views_;
    std::size_t routing_count_ = 0;
    char state_ = 0;
    held_span method_, body_;
    bool open_ = false;      // a packet has begun
    bool has_bytes_ = false; // the bytes of the last packet are held
    std::uint64_t bytes_offset_ = 0, bytes_length_ = 0;
};

} // namespace mesk

#undef MESK_READER_COLD

#endif /* MESK_READER_HPP */
