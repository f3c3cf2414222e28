// The packet parser driven through a receiving caller's loop over a stream cut into pieces,
// checking after every call what a caller relies on, and recording the events normalised:
// values and bodies handed out in pieces are joined, so that the same stream read whole and in
// pieces gives equal runs.
#pragma once

#include "fuzz_support.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_fuzz {

inline bool is_glyph(char c) {
    return c == '!' || c == '+' || c == '-' || c == ':' || c == '=' || c == '?' || c == '@';
}

inline bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool is_name(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_name_char(c)) return false;
    return true;
}

// One normalised event: a modifier (code 2 or 8, an entity value in pieces joined into 8), a
// state operation (3, 4), a body with the method it came with (12, pieces joined), or the end of
// a packet (13) with the record's counters at that point.
struct packet_event {
    int rc = 0;
    char oper = 0;
    std::string name;
    std::string value;
    // At the end of a packet: content_length_found, content_length, content_parsed (only
    // defined with a content length, else 0) and routing_length.
    std::array<std::uint64_t, 4> counters{};

    friend bool operator==(const packet_event &, const packet_event &) = default;
};

struct packet_run {
    std::vector<packet_event> events;
    int last = 0;           // an error, NEED_MORE at the end of the input, or an unterminated end
    std::uint64_t stop = 0; // stream offset of the cursor at the end
    std::int32_t part = 0;  // part at the end
    size_t pieces = 0;      // events that handed out part of a value or body (codes 5-7, 9-11)
    // The first call on the last piece that began with at most one byte of the stream left,
    // where an unterminated reading ends: the events before it, its cursor and part.
    bool tail_found = false;
    size_t tail_events = 0;
    std::uint64_t tail_stop = 0;
    std::int32_t tail_part = 0;

    friend bool operator==(const packet_run &a, const packet_run &b) {
        return a.events == b.events && a.last == b.last && a.stop == b.stop && a.part == b.part;
    }
};

inline bool documented_parse_code(int rc) {
    return (rc >= MESK_PARSE_ERR_END && rc <= MESK_PARSE_ERR_PART) ||
           (rc >= MESK_PARSE_NEED_MORE && rc <= MESK_PARSE_PACKET_DONE);
}

class packet_recorder {
  public:
    explicit packet_recorder(packet_run &run) : run_(run) {}

    // Adds the event of one call; `name` is null when the call did not write it.
    void add(int rc, char oper, const mesk_string *name, const mesk_string *value,
             const mesk_parse_state &state) {
        const std::string_view v = value ? text(*value) : std::string_view{};
        switch (rc) {
        case MESK_PARSE_ROUTING_MODIFIER:
        case MESK_PARSE_ENTITY_MODIFIER:
        case MESK_PARSE_ENTITY_FIRST:
            FUZZ_CHECK(open_ == open::none);
            FUZZ_CHECK(name != nullptr);
            push(rc == MESK_PARSE_ROUTING_MODIFIER ? rc : MESK_PARSE_ENTITY_MODIFIER, oper,
                 text(*name), v);
            if (rc == MESK_PARSE_ENTITY_FIRST) {
                open_ = open::entity;
                ++run_.pieces;
            }
            break;
        case MESK_PARSE_ENTITY_MORE:
        case MESK_PARSE_ENTITY_LAST:
            FUZZ_CHECK(open_ == open::entity);
            FUZZ_CHECK(!v.empty()); // a further piece is never empty
            run_.events.back().value += v;
            if (rc == MESK_PARSE_ENTITY_LAST) open_ = open::none;
            ++run_.pieces;
            break;
        case MESK_PARSE_STATE_QUESTION:
        case MESK_PARSE_STATE_EQUALS:
            FUZZ_CHECK(open_ == open::none);
            FUZZ_CHECK(oper == (rc == MESK_PARSE_STATE_EQUALS ? '=' : '?'));
            push(rc, oper, {}, {});
            break;
        case MESK_PARSE_BODY_FIRST:
        case MESK_PARSE_BODY:
            // Begins a body, or continues one of which no byte has been handed out yet.
            if (open_ == open::none) {
                push(MESK_PARSE_BODY, 0, name ? text(*name) : std::string_view{}, v);
                body_bytes_ = false;
            } else {
                FUZZ_CHECK(open_ == open::body && !body_bytes_ && name == nullptr);
                run_.events.back().value += v;
            }
            if (rc == MESK_PARSE_BODY_FIRST) ++run_.pieces;
            open_ = rc == MESK_PARSE_BODY_FIRST ? open::body : open::none;
            body_bytes_ = body_bytes_ || !v.empty();
            break;
        case MESK_PARSE_BODY_MORE:
        case MESK_PARSE_BODY_LAST:
            FUZZ_CHECK(open_ == open::body && body_bytes_ && name == nullptr);
            FUZZ_CHECK(!v.empty());
            run_.events.back().value += v;
            if (rc == MESK_PARSE_BODY_LAST) open_ = open::none;
            ++run_.pieces;
            break;
        case MESK_PARSE_PACKET_DONE: {
            FUZZ_CHECK(open_ == open::none);
            packet_event &e = push(rc, 0, {}, {});
            const bool counted = state.content_length_found != 0;
            e.counters = {state.content_length_found, state.content_length,
                          counted ? state.content_parsed : 0, state.routing_length};
            break;
        }
        default: FUZZ_CHECK(false && "not an event");
        }
    }

  private:
    enum class open {
        none,
        entity,
        body
    };

    static std::string_view text(const mesk_string &s) {
        return s.length == 0 ? std::string_view{} : std::string_view{s.data, s.length};
    }

    packet_event &push(int rc, char oper, std::string_view name, std::string_view value) {
        packet_event &e = run_.events.emplace_back();
        e.rc = rc;
        e.oper = oper;
        e.name = name;
        e.value = value;
        return e;
    }

    packet_run &run_;
    open open_ = open::none;
    bool body_bytes_ = false; // a byte of the open body has been handed out
};

// Checks one call's outcome against the parser's promises. `begin`, `length`: the buffer of
// the call; `name` and `value` are null when the call did not write them.
inline void check_parse_call(int rc, const mesk_parse_state &before, const mesk_parse_state &after,
                             char oper, const mesk_string *name, const mesk_string *value) {
    const char *const begin = before.buffer.data;
    const size_t length = before.buffer.length;
    FUZZ_CHECK(documented_parse_code(rc));
    FUZZ_CHECK(after.buffer.data == begin && after.buffer.length == length);
    FUZZ_CHECK(after.flags == before.flags);
    FUZZ_CHECK(after.cursor <= length);
    FUZZ_CHECK(after.element_start <= after.cursor);
    FUZZ_CHECK(after.value_parsed <= after.value_length);
    if (name) FUZZ_CHECK(inside(*name, begin, length));
    if (value) FUZZ_CHECK(inside(*value, begin, length));

    const bool bad_part = before.part < MESK_PART_NEW_PACKET || before.part > MESK_PART_TERMINATOR;
    FUZZ_CHECK(rc != MESK_PARSE_ERR_PART || bad_part);
    if (bad_part) {
        // Refused (unless the buffer's end answers first); nothing changes but the element
        // start, which every call sets to the cursor on entry.
        FUZZ_CHECK(rc == MESK_PARSE_ERR_PART || rc == MESK_PARSE_NEED_MORE ||
                   rc == MESK_PARSE_PACKET_DONE);
        FUZZ_CHECK(after.element_start == before.cursor && after.cursor == before.cursor &&
                   after.part == before.part && after.routing_length == before.routing_length &&
                   after.content_length == before.content_length &&
                   after.content_parsed == before.content_parsed &&
                   after.value_length == before.value_length &&
                   after.value_parsed == before.value_parsed &&
                   after.content_length_found == before.content_length_found &&
                   after.value_length_found == before.value_length_found);
        return;
    }
    FUZZ_CHECK(after.part >= MESK_PART_NEW_PACKET && after.part <= MESK_PART_TERMINATOR);
    const uint64_t cursor = after.cursor;
    const auto at = [&](uint64_t offset) { return offset < length ? begin[offset] : '\0'; };
    const auto ends_at_cursor = [&](const mesk_string *s) {
        return s != nullptr && s->data + s->length == begin + cursor;
    };
    switch (rc) {
    case MESK_PARSE_NEED_MORE: break;
    case MESK_PARSE_ROUTING_MODIFIER:
    case MESK_PARSE_ENTITY_MODIFIER:
    case MESK_PARSE_ENTITY_FIRST: {
        // The glyph stands right before the name; the value ends where the cursor stands,
        // which for a value without a length is on its "\n".
        FUZZ_CHECK(name != nullptr && value != nullptr && is_glyph(oper));
        const std::string_view n(name->data, name->length);
        FUZZ_CHECK(is_name(n) && name->data > begin && name->data[-1] == oper);
        FUZZ_CHECK(ends_at_cursor(value));
        if (rc == MESK_PARSE_ROUTING_MODIFIER) {
            FUZZ_CHECK(name->data[name->length] == '\t' &&
                       value->data == name->data + n.size() + 1);
            FUZZ_CHECK(at(cursor) == '\n' && after.routing_length != 0);
        }
        if (rc == MESK_PARSE_ENTITY_FIRST) FUZZ_CHECK(cursor == length);
        break;
    }
    case MESK_PARSE_ENTITY_MORE:
    case MESK_PARSE_ENTITY_LAST:
    case MESK_PARSE_BODY_MORE:
    case MESK_PARSE_BODY_LAST:
        FUZZ_CHECK(name == nullptr && ends_at_cursor(value));
        if (rc == MESK_PARSE_ENTITY_MORE || rc == MESK_PARSE_BODY_MORE)
            FUZZ_CHECK(cursor == length);
        break;
    case MESK_PARSE_BODY_FIRST:
    case MESK_PARSE_BODY:
        FUZZ_CHECK(value != nullptr);
        if (name)
            FUZZ_CHECK(is_name({name->data, name->length}) && name->data[name->length] == '\n');
        if (rc == MESK_PARSE_BODY_FIRST) {
            FUZZ_CHECK(cursor == length && ends_at_cursor(value));
        } else {
            // A scanned body leaves out the "\n" before the terminator line the cursor is on.
            const char *end = value->data + value->length;
            FUZZ_CHECK(end == begin + cursor || (end + 1 == begin + cursor && *end == '\n'));
        }
        FUZZ_CHECK(after.part == MESK_PART_BODY || after.part == MESK_PART_TERMINATOR);
        break;
    case MESK_PARSE_STATE_QUESTION:
    case MESK_PARSE_STATE_EQUALS:
        FUZZ_CHECK(at(cursor) == '\n' && cursor > 0 && begin[cursor - 1] == oper);
        break;
    case MESK_PARSE_PACKET_DONE:
        if ((before.flags & MESK_PARSE_UNTERMINATED) &&
            (length == 0 || before.cursor >= length - 1)) {
            FUZZ_CHECK(after.cursor == before.cursor && after.part == before.part);
        } else {
            FUZZ_CHECK(cursor >= 2 && begin[cursor - 2] == '|' && begin[cursor - 1] == '\n');
            FUZZ_CHECK(after.part == MESK_PART_NEW_PACKET);
        }
        break;
    case MESK_PARSE_ERR_END:
        FUZZ_CHECK(after.part == MESK_PART_NEW_PACKET || after.part == MESK_PART_TERMINATOR ||
                   after.part == MESK_PART_BODY);
        break;
    case MESK_PARSE_ERR_METHOD:
        FUZZ_CHECK(after.part == MESK_PART_METHOD_LINE && cursor < length && at(cursor) != '\n');
        break;
    case MESK_PARSE_ERR_NEWLINE:
    case MESK_PARSE_ERR_TAB:
        FUZZ_CHECK(after.part == MESK_PART_ROUTING_HEADER || after.part == MESK_PART_ENTITY_HEADER);
        FUZZ_CHECK(cursor < length && at(cursor) != (rc == MESK_PARSE_ERR_TAB ? '\t' : '\n'));
        break;
    case MESK_PARSE_ERR_NAME:
        FUZZ_CHECK(after.part == MESK_PART_ROUTING_HEADER || after.part == MESK_PART_ENTITY_HEADER);
        FUZZ_CHECK(cursor > 0 && cursor < length && is_glyph(begin[cursor - 1]));
        break;
    case MESK_PARSE_ERR_VALUE_LENGTH:
        FUZZ_CHECK(after.part == MESK_PART_ENTITY_HEADER && cursor < length);
        break;
    case MESK_PARSE_ERR_LENGTH_LINE:
        FUZZ_CHECK(after.part == MESK_PART_LENGTH_LINE && cursor < length && at(cursor) != '\n');
        break;
    default: break;
    }
}

// Reads `stream` cut at `cuts` with the caller's loop: call until the parser asks for more
// (or, unterminated, reports the end of the buffer without reading anything), then join the
// unparsed rest with the next piece. `part` is where the record starts. With `waits`, pieces
// are joined until mesk_parse_wait_find() finds a byte that can end the pending element.
inline packet_run run_packet_parser(std::string_view stream, const std::vector<size_t> &cuts,
                                    std::uint8_t flags, std::int32_t part = 0,
                                    bool waits = false) {
    packet_run run;
    packet_recorder recorder(run);
    const std::vector<std::string_view> input = pieces(stream, cuts);
    size_t next_piece = 0;
    joiner buffers;
    std::string_view buffer = buffers.join({}, input[next_piece++]);
    std::uint64_t base = 0; // stream offset of the buffer's first byte

    mesk_parse_state state;
    mesk_parse_state_init(&state, flags);
    FUZZ_CHECK(state.flags == flags && state.part == MESK_PART_ROUTING_HEADER &&
               state.cursor == 0 && state.buffer.length == 0);
    state.part = part;
    mesk_parse_buffer_set(&state, buffer.data(), buffer.size());

    const size_t call_limit = 4 * (stream.size() + input.size()) + 16;
    for (size_t calls = 0;; ++calls) {
        FUZZ_CHECK(calls < call_limit); // every call makes progress or asks for more
        const mesk_parse_state before = state;
        if (!run.tail_found && next_piece == input.size() &&
            base + state.cursor + 1 >= stream.size()) {
            run.tail_found = true;
            run.tail_events = run.events.size();
            run.tail_stop = base + state.cursor;
            run.tail_part = state.part;
        }
        const mesk_string untouched{SIZE_MAX, nullptr};
        char oper = 0;
        mesk_string name = untouched, value = untouched;
        const int rc = mesk_parse(&state, &oper, &name, &value);
        const auto written = [&](const mesk_string &s) {
            return s.data == nullptr && s.length == SIZE_MAX ? nullptr : &s;
        };
        check_parse_call(rc, before, state, oper, written(name), written(value));

        const bool unterminated_end = rc == MESK_PARSE_PACKET_DONE &&
                                      (flags & MESK_PARSE_UNTERMINATED) &&
                                      state.cursor == before.cursor && state.part == before.part;
        if (rc == MESK_PARSE_NEED_MORE || unterminated_end) {
            if (next_piece < input.size()) {
                const mesk_string rest = mesk_parse_remaining(&state);
                FUZZ_CHECK(rest.data == buffer.data() + state.cursor &&
                           rest.length == buffer.size() - state.cursor);
                mesk_parse_wait wait = mesk_parse_waiting(&state);
                FUZZ_CHECK(wait.run <= wait.scan && wait.scan <= rest.length);
                base += state.cursor;
                buffer = buffers.join({rest.data, rest.length}, input[next_piece++]);
                while (waits && !unterminated_end && next_piece < input.size() &&
                       mesk_parse_wait_find(&wait, buffer.data(), buffer.size()) == buffer.size())
                    buffer = buffers.join(buffer, input[next_piece++]);
                const mesk_parse_state kept = state;
                mesk_parse_buffer_set(&state, buffer.data(), buffer.size());
                FUZZ_CHECK(state.cursor == 0 && state.buffer.data == buffer.data() &&
                           state.buffer.length == buffer.size());
                FUZZ_CHECK(state.part == kept.part && state.element_start == kept.element_start &&
                           state.content_parsed == kept.content_parsed &&
                           state.value_parsed == kept.value_parsed);
                continue;
            }
        } else if (rc > 0) {
            recorder.add(rc, oper, written(name), written(value), state);
            continue;
        }
        run.last = rc;
        run.stop = base + state.cursor;
        run.part = state.part;
        return run;
    }
}

} // namespace mesk_fuzz
