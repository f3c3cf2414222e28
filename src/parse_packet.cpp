// Packet parser: incremental, resumable, zero-copy reading of packet streams.
#include "mesk.h"

#include "bytes.hpp"
#include "parse_input.hpp"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(mesk_part) == 4 && sizeof(mesk_parse_flag) == 4 && sizeof(mesk_parse_rc) == 4,
              "enumerations are 32-bit");
static_assert(offsetof(mesk_parse_state, cursor) == sizeof(mesk_string), "state layout");
static_assert(offsetof(mesk_parse_state, part) == sizeof(mesk_string) + 7 * sizeof(uint64_t),
              "state layout");
static_assert(offsetof(mesk_parse_state, flags) == offsetof(mesk_parse_state, part) + 4,
              "state layout");
static_assert(offsetof(mesk_parse_state, value_length_found) ==
                  offsetof(mesk_parse_state, flags) + 2,
              "state layout");

namespace {

using mesk::is_digit;
using mesk::is_glyph;

// A part that has moved on to the next part within the same call returns this; it never
// leaves the parser, whose codes are never 0.
constexpr mesk_parse_rc next_part = static_cast<mesk_parse_rc>(0);

// One call of mesk_parse: the cursor, element start and part live in locals and are stored
// back once, on the way out; counters are updated in the record where an element completes.
class packet_reader {
  public:
    packet_reader(mesk_parse_state &state, char &oper, mesk_string &name,
                  mesk_string &value) noexcept
        : s_(state), oper_(oper), name_(name),
          value_(value), in_{state.buffer.data, state.buffer.length, state.cursor},
          element_start_(state.cursor), part_(state.part),
          raw_((state.flags & MESK_PARSE_RAW_CONTENT) != 0) {}

    [[nodiscard]] mesk_parse_rc run() noexcept {
        mesk_parse_rc rc = next_part;
        switch (part_) {
        case MESK_PART_NEW_PACKET: start_packet(); [[fallthrough]];
        case MESK_PART_ROUTING_HEADER:
            if ((rc = routing_header()) != next_part) return rc;
            [[fallthrough]];
        case MESK_PART_LENGTH_LINE:
            if (in(MESK_PART_LENGTH_LINE) && (rc = length_line()) != next_part) return rc;
            [[fallthrough]];
        case MESK_PART_ENTITY_HEADER:
            if (in(MESK_PART_ENTITY_HEADER) && (rc = entity_header()) != next_part) return rc;
            [[fallthrough]];
        case MESK_PART_METHOD_LINE:
            if (in(MESK_PART_METHOD_LINE) && (rc = method_line()) != next_part) return rc;
            [[fallthrough]];
        case MESK_PART_BODY:
            if (in(MESK_PART_BODY)) return body();
            [[fallthrough]];
        case MESK_PART_TERMINATOR: return terminator();
        default: return MESK_PARSE_ERR_PART;
        }
    }

    void store() const noexcept {
        s_.cursor = in_.cursor;
        s_.element_start = element_start_;
        s_.part = part_;
    }

  private:
    [[nodiscard]] bool in(int32_t part) const noexcept { return part_ == part; }

    // Moves on to `part` within this call; a later rewind returns here, not further back.
    void enter(int32_t part) noexcept {
        part_ = part;
        element_start_ = in_.cursor;
    }

    // The buffer ends inside the element: back to its start, to be read again whole.
    [[nodiscard]] mesk_parse_rc need_more_rewind() noexcept {
        in_.cursor = element_start_;
        return MESK_PARSE_NEED_MORE;
    }

    // The buffer ends where nothing of an element is pending: keep the cursor.
    [[nodiscard]] static mesk_parse_rc need_more_in_place() noexcept {
        return MESK_PARSE_NEED_MORE;
    }

    void clear_value() noexcept {
        s_.value_length = 0;
        s_.value_parsed = 0;
        s_.value_length_found = 0;
    }

    void start_packet() noexcept {
        clear_value();
        s_.routing_length = 0;
        s_.content_parsed = 0;
        s_.content_length = 0;
        s_.content_length_found = 0;
        part_ = MESK_PART_ROUTING_HEADER;
    }

    [[nodiscard]] mesk_parse_rc routing_header() noexcept {
        if (s_.routing_length != 0) {
            // The cursor was left on the "\n" that ends the previous routing modifier.
            if (in_.byte() != '\n') return MESK_PARSE_ERR_NEWLINE;
            ++in_.cursor;
            if (in_.at_end()) return need_more_rewind();
        }
        if (!is_glyph(in_.byte())) {
            enter(MESK_PART_LENGTH_LINE);
            return next_part;
        }
        const mesk_parse_rc rc = modifier(false);
        if (rc == MESK_PARSE_ROUTING_MODIFIER) s_.routing_length += in_.cursor - element_start_;
        return rc;
    }

    // Reads a modifier line from its glyph up to, not including, its "\n". Value lengths are
    // allowed in the entity header only; there the value may then be handed out in pieces.
    [[nodiscard]] mesk_parse_rc modifier(bool entity) noexcept {
        oper_ = in_.byte();
        ++in_.cursor;
        if (in_.at_end()) return need_more_rewind();
        const uint64_t name_start = in_.cursor;
        if (!in_.skip_name()) return need_more_rewind();
        if (in_.cursor == name_start) return MESK_PARSE_ERR_NAME;
        name_ = in_.span(name_start, in_.cursor);
        clear_value();

        if (entity && in_.byte() == ' ') {
            ++in_.cursor;
            if (in_.at_end()) return need_more_rewind();
            if (!is_digit(in_.byte())) return MESK_PARSE_ERR_VALUE_LENGTH;
            uint64_t length = 0;
            switch (in_.read_decimal(length)) {
            case mesk::decimal_read::overflow: return MESK_PARSE_ERR_VALUE_LENGTH;
            case mesk::decimal_read::partial: return need_more_rewind();
            case mesk::decimal_read::done: break;
            }
            if (in_.byte() != '\t') return MESK_PARSE_ERR_TAB;
            ++in_.cursor;
            s_.value_length = length;
            s_.value_length_found = 1;
            return value_piece(MESK_PARSE_ENTITY_FIRST, MESK_PARSE_ENTITY_MODIFIER);
        }

        if (in_.byte() != '\t') return MESK_PARSE_ERR_TAB;
        ++in_.cursor;
        if (in_.at_end()) return need_more_rewind();
        const uint64_t end = in_.find('\n', in_.cursor);
        if (end == in_.length) return need_more_rewind();
        value_ = in_.span(in_.cursor, end);
        in_.cursor = end;
        return entity ? MESK_PARSE_ENTITY_MODIFIER : MESK_PARSE_ROUTING_MODIFIER;
    }

    // Hands out the next piece of a value with an announced length; `last` when it completes
    // the value, else `partial`. A piece may be empty only when the buffer is exhausted.
    [[nodiscard]] mesk_parse_rc value_piece(mesk_parse_rc partial, mesk_parse_rc last) noexcept {
        value_ = in_.take(s_.value_length - s_.value_parsed);
        s_.value_parsed += value_.length;
        return s_.value_parsed == s_.value_length ? last : partial;
    }

    [[nodiscard]] mesk_parse_rc length_line() noexcept {
        if (is_digit(in_.byte())) {
            uint64_t length = 0;
            switch (in_.read_decimal(length)) {
            case mesk::decimal_read::overflow: return MESK_PARSE_ERR_LENGTH_LINE;
            case mesk::decimal_read::partial: return need_more_rewind();
            case mesk::decimal_read::done: break;
            }
            s_.content_length = length;
            s_.content_length_found = 1;
            if (in_.byte() != '\n') return MESK_PARSE_ERR_LENGTH_LINE;
        } else if (in_.byte() != '\n') {
            // No content: this byte must begin the terminator line.
            enter(MESK_PART_TERMINATOR);
            return next_part;
        }
        ++in_.cursor;
        enter(raw_ ? MESK_PART_BODY : MESK_PART_ENTITY_HEADER);
        return in_.at_end() ? need_more_in_place() : next_part;
    }

    [[nodiscard]] mesk_parse_rc entity_header() noexcept {
        if (s_.value_parsed < s_.value_length) {
            const uint64_t before = s_.value_parsed;
            const mesk_parse_rc rc = value_piece(MESK_PARSE_ENTITY_MORE, MESK_PARSE_ENTITY_LAST);
            s_.content_parsed += s_.value_parsed - before;
            return rc;
        }
        const uint64_t line_start = in_.cursor;
        if (s_.content_parsed != 0) {
            // The cursor was left where the previous line's "\n" must stand.
            if (in_.byte() != '\n') return MESK_PARSE_ERR_NEWLINE;
            ++in_.cursor;
            if (in_.at_end()) return need_more_rewind();
        }
        const char glyph = in_.byte();
        if (!is_glyph(glyph)) {
            s_.content_parsed += in_.cursor - line_start;
            enter(MESK_PART_METHOD_LINE);
            return next_part;
        }
        if (s_.content_parsed == 0) {
            // Only the first line of the content may be a state operation: a glyph alone.
            if (in_.unparsed() < 2) return need_more_rewind();
            if (in_.byte_at(in_.cursor + 1) == '\n') {
                ++in_.cursor;
                oper_ = glyph;
                if (glyph != '=' && glyph != '?') return MESK_PARSE_ERR_NAME;
                s_.content_parsed = 1;
                return glyph == '=' ? MESK_PARSE_STATE_EQUALS : MESK_PARSE_STATE_QUESTION;
            }
        }
        const mesk_parse_rc rc = modifier(true);
        if (rc == MESK_PARSE_ENTITY_MODIFIER || rc == MESK_PARSE_ENTITY_FIRST)
            s_.content_parsed += in_.cursor - line_start;
        return rc;
    }

    [[nodiscard]] mesk_parse_rc method_line() noexcept {
        const uint64_t start = in_.cursor;
        if (!in_.skip_name()) return need_more_rewind();
        clear_value();
        if (in_.cursor == start) {
            enter(MESK_PART_TERMINATOR); // no method, and so no body
            return next_part;
        }
        if (in_.byte() != '\n') return MESK_PARSE_ERR_METHOD;
        name_ = in_.span(start, in_.cursor);
        ++in_.cursor;
        if (s_.content_length_found) {
            s_.content_parsed += in_.cursor - start;
            enter(MESK_PART_BODY);
            return next_part; // `name` keeps the method for the first body event
        }
        // The part stays here until the body is found whole, so that a rewind reads the
        // method line again together with the body.
        if (in_.at_end()) return need_more_rewind();
        return scanned_body();
    }

    [[nodiscard]] mesk_parse_rc body() noexcept {
        return s_.content_length_found ? counted_body() : scanned_body();
    }

    // The body under a content length, stepped over by its length in as many pieces as the
    // input arrives in.
    [[nodiscard]] mesk_parse_rc counted_body() noexcept {
        if (!s_.value_length_found) {
            // A content length below what was already read would wrap the body's length
            // around and swallow what follows.
            if (s_.content_length < s_.content_parsed) return MESK_PARSE_ERR_END;
            s_.value_length = s_.content_length - s_.content_parsed;
            // The "\n" that ends an assembled body is counted but not part of it.
            if (s_.value_length != 0 && !raw_) --s_.value_length;
            s_.value_length_found = 1;
        }
        value_ = in_.take(s_.value_length - s_.value_parsed);
        s_.value_parsed += value_.length;
        s_.content_parsed += value_.length;
        if (s_.value_parsed < s_.value_length)
            return s_.value_parsed == value_.length ? MESK_PARSE_BODY_FIRST : MESK_PARSE_BODY_MORE;
        enter(MESK_PART_TERMINATOR);
        return value_.length == s_.value_length ? MESK_PARSE_BODY : MESK_PARSE_BODY_LAST;
    }

    // A body without a content length ends at the first "\n" followed by the terminator line,
    // or is empty when the terminator line stands at its start. Raw content keeps that "\n".
    [[nodiscard]] mesk_parse_rc scanned_body() noexcept {
        const uint64_t start = in_.cursor;
        uint64_t p = start;
        for (;;) {
            const uint64_t n = in_.byte_at(p) == '\n' ? 1 : 0;
            if (p + n + 1 >= in_.length) return need_more_rewind();
            if (in_.byte_at(p + n) == '|' && in_.byte_at(p + n + 1) == '\n') {
                value_ = in_.span(start, raw_ ? p + n : p);
                in_.cursor = p + n;
                enter(MESK_PART_TERMINATOR);
                return MESK_PARSE_BODY;
            }
            p = in_.find('\n', p + 1);
            if (p == in_.length) return need_more_rewind();
        }
    }

    [[nodiscard]] mesk_parse_rc terminator() noexcept {
        if (s_.content_length_found && s_.value_length_found && s_.value_length != 0 && !raw_) {
            // The "\n" after a counted body is taken once; a later call does not ask for it
            // again.
            clear_value();
            if (in_.byte() != '\n') return MESK_PARSE_ERR_END;
            ++in_.cursor;
            ++s_.content_parsed;
        }
        if (in_.unparsed() < 2) return need_more_in_place();
        const bool terminated = in_.byte() == '|' && in_.byte_at(in_.cursor + 1) == '\n';
        if (terminated) in_.cursor += 2;
        enter(MESK_PART_NEW_PACKET); // a wrong line ends the packet too, on its first byte
        return terminated ? MESK_PARSE_PACKET_DONE : MESK_PARSE_ERR_END;
    }

    mesk_parse_state &s_;
    char &oper_;
    mesk_string &name_;
    mesk_string &value_;
    mesk::input in_;
    uint64_t element_start_;
    int32_t part_;
    bool raw_;
};

// The general reader, kept out of line so that the fast paths below stay small.
[[gnu::noinline]] mesk_parse_rc read_general(mesk_parse_state &s, char *oper, mesk_string *name,
                                             mesk_string *value) noexcept {
    packet_reader reader(s, *oper, *name, *value);
    const mesk_parse_rc rc = reader.run();
    reader.store();
    return rc;
}

// Fast paths for the calls a well-formed packet makes most, each for an element found whole in the
// buffer. They decide with the same tests as the general reader and write the same fields and
// outputs, but only once the element is known to be whole and valid: otherwise they change nothing
// and hand the call to the general reader, which reads the element from the start.

// A modifier line without a value length whose glyph stands at `at`: the name ends before
// `name_stop`, a "\t" follows it, and the value ends at the "\n" at `value_stop`.
[[gnu::always_inline]] inline bool whole_modifier(const char *data, uint64_t length, uint64_t at,
                                                  uint64_t &name_stop,
                                                  uint64_t &value_stop) noexcept {
    const uint64_t name_start = at + 1;
    name_stop = mesk::name_end_near(data, name_start, length);
    if (name_stop >= length || name_stop == name_start || data[name_stop] != '\t') return false;
    value_stop = mesk::find_byte_near(data, name_stop + 1, length, '\n');
    return value_stop < length;
}

// An entity modifier, with or without a value length, whose glyph stands at `at` in a line that
// began at `start` (with the "\n" of the line before, if any) after `parsed` content bytes.
[[gnu::always_inline]] inline bool entity_modifier(mesk_parse_state &s, char *oper,
                                                   mesk_string *name, mesk_string *value,
                                                   uint64_t at, uint64_t start,
                                                   uint64_t parsed) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const uint64_t name_start = at + 1;
    const uint64_t name_stop = mesk::name_end_near(data, name_start, length);
    if (name_stop >= length || name_stop == name_start) return false;
    uint64_t value_start = name_stop + 1;
    uint64_t value_stop, value_length = 0;
    uint8_t counted = 0;
    if (data[name_stop] == '\t') {
        value_stop = mesk::find_byte_near(data, value_start, length, '\n');
        if (value_stop >= length) return false;
    } else if (data[name_stop] == ' ') {
        uint64_t p = value_start;
        if (p >= length || !is_digit(data[p])) return false;
        do {
            if (!mesk::decimal_push(value_length, static_cast<unsigned char>(data[p])))
                return false;
        } while (++p < length && is_digit(data[p]));
        if (p >= length || data[p] != '\t') return false;
        value_start = p + 1;
        if (value_length > length - value_start) return false;
        value_stop = value_start + value_length;
        counted = 1;
    } else {
        return false;
    }
    *oper = data[at];
    *name = {static_cast<size_t>(name_stop - name_start), data + name_start};
    *value = {static_cast<size_t>(value_stop - value_start), data + value_start};
    s.value_length = value_length;
    s.value_parsed = value_length;
    s.value_length_found = counted;
    s.cursor = value_stop;
    s.content_parsed = parsed + (value_stop - start);
    return true;
}

// The content-length line at `at` and the first entity modifier behind it, both whole; under raw
// content, the length line and the whole content behind it as the body.
[[gnu::always_inline]] inline mesk_parse_rc fast_length_line(mesk_parse_state &s, char *oper,
                                                             mesk_string *name, mesk_string *value,
                                                             uint64_t at) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    if (!is_digit(data[at])) return read_general(s, oper, name, value);
    uint64_t content_length = 0;
    do {
        if (!mesk::decimal_push(content_length, static_cast<unsigned char>(data[at])))
            return read_general(s, oper, name, value);
    } while (++at < length && is_digit(data[at]));
    if (at >= length || data[at] != '\n') return read_general(s, oper, name, value);
    const uint64_t line = at + 1;
    if (s.flags & MESK_PARSE_RAW_CONTENT) {
        const uint64_t parsed = s.content_parsed;
        if (line >= length || s.value_length_found || s.value_parsed != 0 ||
            content_length < parsed || content_length - parsed > length - line)
            return read_general(s, oper, name, value);
        const uint64_t body_length = content_length - parsed;
        *value = {static_cast<size_t>(body_length), data + line};
        s.content_length = content_length;
        s.content_length_found = 1;
        s.value_length = body_length;
        s.value_parsed = body_length;
        s.value_length_found = 1;
        s.content_parsed = content_length;
        s.cursor = line + body_length;
        s.element_start = line + body_length;
        s.part = MESK_PART_TERMINATOR;
        return MESK_PARSE_BODY;
    }
    // Only the first line of the content may be a state operation: a glyph alone.
    if (length - line < 2 || !is_glyph(data[line]) || data[line + 1] == '\n' ||
        s.value_parsed < s.value_length || s.content_parsed != 0)
        return read_general(s, oper, name, value);
    if (!entity_modifier(s, oper, name, value, line, line, 0))
        return read_general(s, oper, name, value);
    s.content_length = content_length;
    s.content_length_found = 1;
    s.element_start = line;
    s.part = MESK_PART_ENTITY_HEADER;
    return MESK_PARSE_ENTITY_MODIFIER;
}

// A routing modifier: the first of a packet, or one after the "\n" of the previous one.
template <bool first>
[[gnu::noinline]] mesk_parse_rc fast_routing(mesk_parse_state &s, char *oper, mesk_string *name,
                                             mesk_string *value) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const uint64_t start = s.cursor;
    const uint64_t routed = first ? 0 : s.routing_length;
    uint64_t at = start;
    if (routed != 0) {
        if (data[at] != '\n') return read_general(s, oper, name, value);
        if (++at >= length) return read_general(s, oper, name, value);
    }
    if (!is_glyph(data[at])) {
        if constexpr (!first) {
            if (routed != 0) return fast_length_line(s, oper, name, value, at);
        }
        return read_general(s, oper, name, value);
    }
    uint64_t name_stop, value_stop;
    if (!whole_modifier(data, length, at, name_stop, value_stop))
        return read_general(s, oper, name, value);
    if constexpr (first) {
        s.content_parsed = 0;
        s.content_length = 0;
        s.content_length_found = 0;
        s.part = MESK_PART_ROUTING_HEADER;
    }
    *oper = data[at];
    *name = {static_cast<size_t>(name_stop - at - 1), data + at + 1};
    *value = {static_cast<size_t>(value_stop - name_stop - 1), data + name_stop + 1};
    s.value_length = 0;
    s.value_parsed = 0;
    s.value_length_found = 0;
    s.cursor = value_stop;
    s.routing_length = routed + (value_stop - start);
    return MESK_PARSE_ROUTING_MODIFIER;
}

// An entity modifier after the first line of the content, with or without a value length; or, where
// the line holds no glyph, the method line and a counted body found whole behind it.
[[gnu::noinline]] mesk_parse_rc fast_entity(mesk_parse_state &s, char *oper, mesk_string *name,
                                            mesk_string *value) noexcept {
    const uint64_t parsed = s.content_parsed;
    if (s.value_parsed < s.value_length || parsed == 0) return read_general(s, oper, name, value);
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const uint64_t start = s.cursor;
    if (data[start] != '\n') return read_general(s, oper, name, value);
    const uint64_t at = start + 1;
    if (at >= length) return read_general(s, oper, name, value);
    const char glyph = data[at];
    if (!is_glyph(glyph)) {
        if (!s.content_length_found || (s.flags & MESK_PARSE_RAW_CONTENT))
            return read_general(s, oper, name, value);
        const uint64_t name_stop = mesk::name_end_near(data, at, length);
        if (name_stop >= length || name_stop == at || data[name_stop] != '\n')
            return read_general(s, oper, name, value);
        const uint64_t body = name_stop + 1;
        const uint64_t before_body = parsed + (body - start);
        if (s.content_length < before_body) return read_general(s, oper, name, value);
        uint64_t body_length = s.content_length - before_body;
        if (body_length != 0) --body_length; // the "\n" that ends the body
        if (body_length > length - body) return read_general(s, oper, name, value);
        *name = {static_cast<size_t>(name_stop - at), data + at};
        *value = {static_cast<size_t>(body_length), data + body};
        s.value_length = body_length;
        s.value_parsed = body_length;
        s.value_length_found = 1;
        s.content_parsed = before_body + body_length;
        s.cursor = body + body_length;
        s.element_start = body + body_length;
        s.part = MESK_PART_TERMINATOR;
        return MESK_PARSE_BODY;
    }
    if (entity_modifier(s, oper, name, value, at, start, parsed)) return MESK_PARSE_ENTITY_MODIFIER;
    return read_general(s, oper, name, value);
}

// The terminator line, after the "\n" that ends a counted body where one is due.
[[gnu::noinline]] mesk_parse_rc fast_terminator(mesk_parse_state &s, char *oper, mesk_string *name,
                                                mesk_string *value) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const bool newline = s.content_length_found && s.value_length_found && s.value_length != 0 &&
                         !(s.flags & MESK_PARSE_RAW_CONTENT);
    uint64_t at = s.cursor;
    if (newline && data[at++] != '\n') return read_general(s, oper, name, value);
    if (length - at < 2 || data[at] != '|' || data[at + 1] != '\n')
        return read_general(s, oper, name, value);
    if (newline) {
        s.value_length = 0;
        s.value_parsed = 0;
        s.value_length_found = 0;
        ++s.content_parsed;
    }
    s.cursor = at + 2;
    s.element_start = at + 2;
    s.part = MESK_PART_NEW_PACKET;
    return MESK_PARSE_PACKET_DONE;
}

} // namespace

extern "C" {

mesk_parse_rc mesk_parse(mesk_parse_state *state, char *oper, mesk_string *name,
                         mesk_string *value) {
    mesk_parse_state &s = *state;
    s.element_start = s.cursor;
    const uint64_t length = s.buffer.length;
    if ((s.flags & MESK_PARSE_UNTERMINATED) && (length == 0 || s.cursor >= length - 1))
        return MESK_PARSE_PACKET_DONE;
    if (s.cursor >= length) return MESK_PARSE_NEED_MORE;
    // One handler per part, from MESK_PART_NEW_PACKET on; any other value goes to the general
    // reader, which refuses it.
    using handler = mesk_parse_rc (*)(mesk_parse_state &, char *, mesk_string *, mesk_string *);
    static constexpr handler handlers[] = {fast_routing<true>, fast_routing<false>, read_general,
                                           fast_entity,        read_general,        read_general,
                                           fast_terminator};
    const uint32_t index =
        static_cast<uint32_t>(s.part) - static_cast<uint32_t>(MESK_PART_NEW_PACKET);
    if (index >= sizeof handlers / sizeof handlers[0]) return read_general(s, oper, name, value);
    return handlers[index](s, oper, name, value);
}

void mesk_parse_state_init(mesk_parse_state *state, uint8_t flags) {
    *state = mesk_parse_state{};
    state->flags = flags;
}

void mesk_parse_buffer_set(mesk_parse_state *state, const char *data, size_t length) {
    mesk::buffer_set(*state, data, length);
}

mesk_string mesk_parse_remaining(const mesk_parse_state *state) {
    return mesk::remaining(*state);
}

} // extern "C"
