// Packet parser: incremental, resumable, zero-copy reading of packet streams.
#include "mesk.h"

#include "bytes.hpp"
#include "packet_steps.hpp"
#include "parse_input.hpp"

#include <cstddef>
#include <cstdint>

// The fast paths can be left out (the build option MESK_FAST_PATHS), so that every call takes
// the general reader.
#ifndef MESK_FAST_PATHS
#define MESK_FAST_PATHS 1
#endif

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

// A part that has moved on to the next part in order within the same call returns this; it
// never leaves the parser, whose codes are never 0.
constexpr mesk_parse_rc next_part = static_cast<mesk_parse_rc>(0);

// One call of the general reader: the cursor, element start and part live in locals and are
// stored back once, on the way out; the counters change in the record, through the steps of
// packet_steps.hpp, as elements are read. A part goes on to the next one in order by falling
// through, and to any other by calling it.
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
        case MESK_PART_NEW_PACKET:
            mesk::packet::begin_packet(s_);
            part_ = MESK_PART_ROUTING_HEADER;
            [[fallthrough]];
        case MESK_PART_ROUTING_HEADER:
            if ((rc = routing_header()) != next_part) return rc;
            [[fallthrough]];
        case MESK_PART_LENGTH_LINE:
            if ((rc = length_line()) != next_part) return rc;
            [[fallthrough]];
        case MESK_PART_ENTITY_HEADER:
            if ((rc = entity_header()) != next_part) return rc;
            [[fallthrough]];
        case MESK_PART_METHOD_LINE:
            if ((rc = method_line()) != next_part) return rc;
            [[fallthrough]];
        case MESK_PART_BODY: return body();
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
        if (rc == MESK_PARSE_ROUTING_MODIFIER)
            mesk::packet::routing_modifier(s_, in_.cursor - element_start_);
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
        mesk::packet::clear_value(s_);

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
            mesk::packet::announce_value(s_, length);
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
        mesk::packet::value_piece(s_, value_.length);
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
            mesk::packet::content_length_line(s_, length);
            if (in_.byte() != '\n') return MESK_PARSE_ERR_LENGTH_LINE;
        } else if (in_.byte() != '\n') {
            // No content: this byte must begin the terminator line.
            enter(MESK_PART_TERMINATOR);
            return terminator();
        }
        ++in_.cursor;
        enter(raw_ ? MESK_PART_BODY : MESK_PART_ENTITY_HEADER);
        if (in_.at_end()) return need_more_in_place();
        return raw_ ? body() : next_part;
    }

    [[nodiscard]] mesk_parse_rc entity_header() noexcept {
        if (s_.value_parsed < s_.value_length) {
            value_ = in_.take(s_.value_length - s_.value_parsed);
            mesk::packet::entity_piece(s_, value_.length);
            return s_.value_parsed == s_.value_length ? MESK_PARSE_ENTITY_LAST
                                                      : MESK_PARSE_ENTITY_MORE;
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
            mesk::packet::content_read(s_, in_.cursor - line_start);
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
                mesk::packet::state_operation(s_);
                return glyph == '=' ? MESK_PARSE_STATE_EQUALS : MESK_PARSE_STATE_QUESTION;
            }
        }
        const mesk_parse_rc rc = modifier(true);
        if (rc == MESK_PARSE_ENTITY_MODIFIER || rc == MESK_PARSE_ENTITY_FIRST)
            mesk::packet::content_read(s_, in_.cursor - line_start);
        return rc;
    }

    [[nodiscard]] mesk_parse_rc method_line() noexcept {
        const uint64_t start = in_.cursor;
        if (!in_.skip_name()) return need_more_rewind();
        mesk::packet::clear_value(s_);
        if (in_.cursor == start) {
            enter(MESK_PART_TERMINATOR); // no method, and so no body
            return terminator();
        }
        if (in_.byte() != '\n') return MESK_PARSE_ERR_METHOD;
        name_ = in_.span(start, in_.cursor);
        ++in_.cursor;
        if (s_.content_length_found) {
            mesk::packet::content_read(s_, in_.cursor - start);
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
        if (!s_.value_length_found && !mesk::packet::begin_counted_body(s_, raw_))
            return MESK_PARSE_ERR_END;
        value_ = in_.take(s_.value_length - s_.value_parsed);
        mesk::packet::body_piece(s_, value_.length);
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
        if (mesk::packet::body_newline_due(s_, raw_)) {
            // The "\n" after a counted body is taken once; a later call does not ask for it
            // again.
            const bool newline = in_.byte() == '\n';
            mesk::packet::body_newline(s_, newline);
            if (!newline) return MESK_PARSE_ERR_END;
            ++in_.cursor;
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

#if MESK_FAST_PATHS
// Fast paths for the calls a well-formed packet makes most, each for an element found whole
// in the buffer. They first find the element with bounded scans, changing nothing; only once
// it is known to be whole and valid do they apply the same steps as the general reader, in the
// same order. Otherwise they hand the call to the general reader, which reads the element from
// its start.

// A modifier line whose glyph stands at `at`, found whole: the name, and the value with its
// announced length (`counted`) or up to its "\n".
struct modifier_line {
    uint64_t at, name_stop, value_start, value_stop, length;
    bool counted;
};

// The name of the modifier whose glyph stands at `m.at`: false when it is empty or its end lies
// out of reach.
[[gnu::always_inline]] inline bool find_name(const char *data, uint64_t length,
                                             modifier_line &m) noexcept {
    const uint64_t name_start = m.at + 1;
    m.name_stop = mesk::name_end_near(data, name_start, length);
    return m.name_stop < length && m.name_stop != name_start;
}

// The value after the "\t" that follows the name, up to its "\n".
[[gnu::always_inline]] inline bool find_line_value(const char *data, uint64_t length,
                                                   modifier_line &m) noexcept {
    m.value_start = m.name_stop + 1;
    m.value_stop = mesk::find_byte_near(data, m.value_start, length, '\n');
    m.length = 0;
    m.counted = false;
    return m.value_stop < length;
}

// A modifier without a value length, as in the routing header.
[[gnu::always_inline]] inline bool find_modifier(const char *data, uint64_t length,
                                                 modifier_line &m) noexcept {
    return find_name(data, length, m) && data[m.name_stop] == '\t' &&
           find_line_value(data, length, m);
}

// An entity modifier, with a value length whose value lies in the buffer, or without one.
[[gnu::always_inline]] inline bool find_entity_modifier(const char *data, uint64_t length,
                                                        modifier_line &m) noexcept {
    if (!find_name(data, length, m)) return false;
    if (data[m.name_stop] == '\t') return find_line_value(data, length, m);
    if (data[m.name_stop] != ' ') return false;
    mesk::input in{data, length, m.name_stop + 1};
    if (in.at_end() || !is_digit(in.byte())) return false;
    if (in.read_decimal(m.length) != mesk::decimal_read::done || in.byte() != '\t') return false;
    m.value_start = in.cursor + 1;
    if (m.length > length - m.value_start) return false;
    m.value_stop = m.value_start + m.length;
    m.counted = true;
    return true;
}

// The outputs of a modifier event, and its value handed out whole; the cursor is left where
// the general reader leaves it, after the value.
[[gnu::always_inline]] inline void hand_out_modifier(mesk_parse_state &s, char *oper,
                                                     mesk_string *name, mesk_string *value,
                                                     const modifier_line &m) noexcept {
    const char *const data = s.buffer.data;
    *oper = data[m.at];
    *name = {static_cast<size_t>(m.name_stop - m.at - 1), data + m.at + 1};
    *value = {static_cast<size_t>(m.value_stop - m.value_start), data + m.value_start};
    mesk::packet::clear_value(s);
    if (m.counted) {
        mesk::packet::announce_value(s, m.length);
        mesk::packet::value_piece(s, m.length);
    }
    s.cursor = m.value_stop;
}

// Hands out a counted body of `body_length` bytes at `at` whole, as the general reader does
// once the method line (if any) was read.
[[gnu::always_inline]] inline mesk_parse_rc hand_out_counted_body(mesk_parse_state &s,
                                                                  mesk_string *value, uint64_t at,
                                                                  uint64_t body_length) noexcept {
    *value = {static_cast<size_t>(body_length), s.buffer.data + at};
    mesk::packet::start_counted_body(s, body_length);
    mesk::packet::body_piece(s, body_length);
    s.cursor = at + body_length;
    s.element_start = at + body_length;
    s.part = MESK_PART_TERMINATOR;
    return MESK_PARSE_BODY;
}

// The content-length line at `at` and the first entity modifier behind it, both whole; under
// raw content, the length line and the whole content behind it as the body.
[[gnu::always_inline]] inline mesk_parse_rc fast_length_line(mesk_parse_state &s, char *oper,
                                                             mesk_string *name, mesk_string *value,
                                                             uint64_t at) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    if (!is_digit(data[at])) return read_general(s, oper, name, value);
    mesk::input in{data, length, at};
    uint64_t content_length = 0;
    if (in.read_decimal(content_length) != mesk::decimal_read::done || in.byte() != '\n')
        return read_general(s, oper, name, value);
    const uint64_t line = in.cursor + 1;
    if (s.flags & MESK_PARSE_RAW_CONTENT) {
        if (line >= length || s.value_length_found || s.value_parsed != 0)
            return read_general(s, oper, name, value);
        uint64_t body_length;
        if (!mesk::packet::counted_body_length(content_length, s.content_parsed, true,
                                               body_length) ||
            body_length > length - line)
            return read_general(s, oper, name, value);
        mesk::packet::content_length_line(s, content_length);
        return hand_out_counted_body(s, value, line, body_length);
    }
    // Only the first line of the content may be a state operation: a glyph alone.
    if (length - line < 2 || !is_glyph(data[line]) || data[line + 1] == '\n' ||
        s.value_parsed < s.value_length || s.content_parsed != 0)
        return read_general(s, oper, name, value);
    modifier_line m{};
    m.at = line;
    if (!find_entity_modifier(data, length, m)) return read_general(s, oper, name, value);
    mesk::packet::content_length_line(s, content_length);
    hand_out_modifier(s, oper, name, value, m);
    mesk::packet::content_read(s, m.value_stop - line);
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
    modifier_line m{};
    m.at = at;
    if (!find_modifier(data, length, m)) return read_general(s, oper, name, value);
    if constexpr (first) {
        mesk::packet::begin_packet(s);
        s.part = MESK_PART_ROUTING_HEADER;
    }
    hand_out_modifier(s, oper, name, value, m);
    mesk::packet::routing_modifier(s, m.value_stop - start);
    return MESK_PARSE_ROUTING_MODIFIER;
}

// An entity modifier after the first line of the content, with or without a value length; or,
// where the line holds no glyph, the method line and a counted body found whole behind it.
[[gnu::noinline]] mesk_parse_rc fast_entity(mesk_parse_state &s, char *oper, mesk_string *name,
                                            mesk_string *value) noexcept {
    if (s.value_parsed < s.value_length || s.content_parsed == 0)
        return read_general(s, oper, name, value);
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const uint64_t start = s.cursor;
    if (data[start] != '\n') return read_general(s, oper, name, value);
    const uint64_t at = start + 1;
    if (at >= length) return read_general(s, oper, name, value);
    if (!is_glyph(data[at])) {
        if (!s.content_length_found || (s.flags & MESK_PARSE_RAW_CONTENT))
            return read_general(s, oper, name, value);
        const uint64_t name_stop = mesk::name_end_near(data, at, length);
        if (name_stop >= length || name_stop == at || data[name_stop] != '\n')
            return read_general(s, oper, name, value);
        const uint64_t body = name_stop + 1;
        // The "\n" before the method line and the line with its "\n" are content.
        uint64_t body_length;
        if (!mesk::packet::counted_body_length(s.content_length, s.content_parsed + (body - start),
                                               false, body_length) ||
            body_length > length - body)
            return read_general(s, oper, name, value);
        *name = {static_cast<size_t>(name_stop - at), data + at};
        mesk::packet::content_read(s, body - start);
        mesk::packet::clear_value(s);
        return hand_out_counted_body(s, value, body, body_length);
    }
    modifier_line m{};
    m.at = at;
    if (!find_entity_modifier(data, length, m)) return read_general(s, oper, name, value);
    hand_out_modifier(s, oper, name, value, m);
    mesk::packet::content_read(s, m.value_stop - start);
    return MESK_PARSE_ENTITY_MODIFIER;
}

// The terminator line, after the "\n" that ends a counted body where one is due.
[[gnu::noinline]] mesk_parse_rc fast_terminator(mesk_parse_state &s, char *oper, mesk_string *name,
                                                mesk_string *value) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const bool newline = mesk::packet::body_newline_due(s, (s.flags & MESK_PARSE_RAW_CONTENT) != 0);
    uint64_t at = s.cursor;
    if (newline && data[at++] != '\n') return read_general(s, oper, name, value);
    if (length - at < 2 || data[at] != '|' || data[at + 1] != '\n')
        return read_general(s, oper, name, value);
    if (newline) mesk::packet::body_newline(s, true);
    s.cursor = at + 2;
    s.element_start = at + 2;
    s.part = MESK_PART_NEW_PACKET;
    return MESK_PARSE_PACKET_DONE;
}
#endif

// Every call begins here: the checks that need no part, then the part's reader.
mesk_parse_rc parse(mesk_parse_state &s, char *oper, mesk_string *name,
                    mesk_string *value) noexcept {
    s.element_start = s.cursor;
    const uint64_t length = s.buffer.length;
    if ((s.flags & MESK_PARSE_UNTERMINATED) && (length == 0 || s.cursor >= length - 1))
        return MESK_PARSE_PACKET_DONE;
    if (s.cursor >= length) return MESK_PARSE_NEED_MORE;
#if MESK_FAST_PATHS
    // One handler per part, from MESK_PART_NEW_PACKET on; any other value goes to the general
    // reader, which refuses it.
    using handler = mesk_parse_rc (*)(mesk_parse_state &, char *, mesk_string *, mesk_string *);
    static constexpr handler handlers[] = {fast_routing<true>, fast_routing<false>, read_general,
                                           fast_entity,        read_general,        read_general,
                                           fast_terminator};
    const uint32_t index =
        static_cast<uint32_t>(s.part) - static_cast<uint32_t>(MESK_PART_NEW_PACKET);
    if (index < sizeof handlers / sizeof handlers[0]) return handlers[index](s, oper, name, value);
#endif
    return read_general(s, oper, name, value);
}

} // namespace

#if defined(MESK_GENERAL_READER_ENTRY)
// This file built a second time for the tests: the general reader alone, under the name
// given, for comparing with mesk_parse call by call.
extern "C" mesk_parse_rc MESK_GENERAL_READER_ENTRY(mesk_parse_state *state, char *oper,
                                                   mesk_string *name, mesk_string *value) {
    return parse(*state, oper, name, value);
}
#else
extern "C" {

mesk_parse_rc mesk_parse(mesk_parse_state *state, char *oper, mesk_string *name,
                         mesk_string *value) {
    return parse(*state, oper, name, value);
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
#endif
