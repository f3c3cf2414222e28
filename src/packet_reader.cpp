// The packet parser's general reader: every element of every packet, one event per call.
#include "packet_reader.hpp"

#include "bytes.hpp"
#include "packet_steps.hpp"
#include "parse_input.hpp"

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

// A part that has moved on to the next part in order within the same call returns this; it
// never leaves the parser, whose codes are never 0.
constexpr mesk_parse_rc next_part = static_cast<mesk_parse_rc>(0);

// One call of the general reader: the cursor, element start and part live in locals and are
// stored back once, on the way out; the counters change in the record, through the steps of
// packet_steps.hpp, as elements are read. A part goes on to the next one in order by falling
// through, and to any other by calling it.
class packet_reader {
  public:
    packet_reader(mesk_parse_state &state, char &oper, mesk_string &name, mesk_string &value,
                  bool head) noexcept
        : s_(state), oper_(oper), name_(name),
          value_(value), in_{state.buffer.data, state.buffer.length, state.cursor},
          element_start_(state.cursor), part_(state.part),
          raw_((state.flags & MESK_PARSE_RAW_CONTENT) != 0), head_(head) {}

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
            if (head_) return mesk::packet::head_end;
            enter(MESK_PART_TERMINATOR);
            return terminator();
        }
        ++in_.cursor;
        if (head_ && raw_) return mesk::packet::head_end; // raw content is all body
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
            if (head_) return mesk::packet::head_end;
            enter(MESK_PART_TERMINATOR); // no method, and so no body
            return terminator();
        }
        if (in_.byte() != '\n') return MESK_PARSE_ERR_METHOD;
        name_ = in_.span(start, in_.cursor);
        if (head_) return mesk::packet::head_end; // the method line is only looked at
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
    bool head_; // stop where the packet's head is over (mesk_parse_head)
};

} // namespace

namespace mesk::packet {

// Out of line, so that the fast paths that hand calls to it stay small.
[[gnu::noinline]] mesk_parse_rc read_general(mesk_parse_state &s, char *oper, mesk_string *name,
                                             mesk_string *value) noexcept {
    packet_reader reader(s, *oper, *name, *value, false);
    const mesk_parse_rc rc = reader.run();
    reader.store();
    return rc;
}

[[gnu::noinline]] mesk_parse_rc read_general_head_on(mesk_parse_state &s, char *oper,
                                                     mesk_string *name,
                                                     mesk_string *value) noexcept {
    packet_reader reader(s, *oper, *name, *value, true);
    const mesk_parse_rc rc = reader.run();
    reader.store();
    return rc;
}

} // namespace mesk::packet
