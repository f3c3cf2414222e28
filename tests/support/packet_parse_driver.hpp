// Runs the packet parser with the caller's join loop over a byte stream cut at given points,
// recording every event with copies of what it handed out and checking on every call that
// the parser keeps its promises (documented codes only, nothing outside the buffer).
#pragma once

#include "mesk.h"

#include "stream_feeder.hpp"
#include "strings.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_test {

struct parse_event {
    int rc = 0;
    char oper = 0;    // for modifiers and state operations, else 0
    std::string name; // when the call wrote it, else empty
    std::string value;

    friend bool operator==(const parse_event &, const parse_event &) = default;
};

// The bytes with "\n", "\t", quotes and unprintable bytes escaped, for failure messages.
inline std::string escaped(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

inline std::ostream &operator<<(std::ostream &os, const parse_event &e) {
    os << '{' << e.rc;
    if (e.oper != 0) os << " '" << e.oper << '\'';
    os << ' ' << escaped(e.name) << ' ' << escaped(e.value) << '}';
    return os;
}

struct parse_run {
    std::vector<parse_event> events; // every code but NEED_MORE, pieces as handed out
    int last = 0;                    // the final code: an error, or NEED_MORE when input ran out
    std::uint64_t stop = 0;          // stream offset of the cursor at the end
    std::int32_t part = 0;           // part at the end
    std::string fault;               // the first broken promise; empty when none
    std::size_t calls = 0;           // calls of mesk_parse
};

inline bool documented_code(int rc) {
    return (rc >= MESK_PARSE_ERR_END && rc <= MESK_PARSE_ERR_PART) ||
           (rc >= MESK_PARSE_NEED_MORE && rc <= MESK_PARSE_PACKET_DONE);
}

// Feeds `stream` in chunks ending at `cuts` through the loop of a receiving caller: call until
// the parser asks for more, then join the unparsed rest with the next chunk. Stops at an
// error, when the stream is used up, or (with MESK_PARSE_UNTERMINATED) at a "packet done"
// that consumed nothing. With `waits`, the loop calls again only once mesk_parse_wait_find()
// finds a byte that can end the pending element among the chunks joined since.
inline parse_run run_parser(stream_feeder &feeder, std::uint8_t flags = 0, bool waits = false) {
    parse_run run;
    mesk_parse_state state;
    mesk_parse_state_init(&state, flags);
    feeder.next(0);
    mesk_parse_buffer_set(&state, feeder.data(), feeder.length());

    const std::size_t call_limit = 4 * (feeder.size() + feeder.chunks()) + 16;
    const auto fail = [&run](std::string what) {
        if (run.fault.empty()) run.fault = std::move(what);
    };
    for (std::size_t calls = 0;; ++calls) {
        if (calls == call_limit) {
            fail("no end after " + std::to_string(calls) + " calls");
            break;
        }
        const char *const begin = feeder.data();
        const std::size_t length = feeder.length();
        const std::uint64_t cursor_before = state.cursor;
        char oper = 0;
        const mesk_string untouched{SIZE_MAX, nullptr};
        mesk_string name = untouched, value = untouched;
        const int rc = mesk_parse(&state, &oper, &name, &value);
        ++run.calls;

        const auto where = [&] {
            return "call " + std::to_string(calls) + " (rc " + std::to_string(rc) + "): ";
        };
        if (!documented_code(rc)) fail(where() + "undocumented code");
        if (state.cursor > length || state.element_start > state.cursor)
            fail(where() + "cursor outside the buffer");
        for (const mesk_string *s : {&name, &value}) {
            if (s->data == nullptr && s->length == SIZE_MAX) continue;
            if (s->data < begin || s->data > begin + length ||
                s->length > static_cast<std::size_t>(begin + length - s->data))
                fail(where() + "string outside the buffer");
        }
        run.last = rc;
        run.stop = feeder.offset() + state.cursor;
        run.part = state.part;
        if (!run.fault.empty()) break;

        if (rc == MESK_PARSE_NEED_MORE) {
            mesk_parse_wait wait = mesk_parse_waiting(&state);
            if (wait.run > wait.scan || wait.scan > mesk_parse_remaining(&state).length)
                fail(where() + "wait outside the pending bytes");
            bool more = feeder.next(mesk_parse_remaining(&state).length);
            while (more && waits &&
                   mesk_parse_wait_find(&wait, feeder.data(), feeder.length()) == feeder.length())
                more = feeder.next(feeder.length());
            if (!more) break;
            mesk_parse_buffer_set(&state, feeder.data(), feeder.length());
            continue;
        }
        if (rc < 0) break;

        parse_event e;
        e.rc = rc;
        const bool with_modifier = rc == MESK_PARSE_ROUTING_MODIFIER ||
                                   rc == MESK_PARSE_ENTITY_FIRST ||
                                   rc == MESK_PARSE_ENTITY_MODIFIER;
        const bool with_value =
            with_modifier || (rc >= MESK_PARSE_ENTITY_MORE && rc <= MESK_PARSE_BODY);
        if (with_modifier || rc == MESK_PARSE_STATE_QUESTION || rc == MESK_PARSE_STATE_EQUALS)
            e.oper = oper;
        if (name.data != nullptr) e.name = std::string(view(name));
        if (value.data != nullptr) e.value = std::string(view(value));
        if (with_modifier && (name.data == nullptr || oper == 0))
            fail(where() + "modifier without glyph or name");
        if (with_value && value.data == nullptr) fail(where() + "no value");
        run.events.push_back(std::move(e));
        if (rc == MESK_PARSE_PACKET_DONE && (flags & MESK_PARSE_UNTERMINATED) &&
            state.cursor == cursor_before)
            break;
    }
    return run;
}

inline parse_run run_parser(std::string_view stream, const std::vector<std::size_t> &cuts,
                            std::uint8_t flags = 0, bool waits = false) {
    stream_feeder feeder(stream, cuts);
    return run_parser(feeder, flags, waits);
}

// The events with every value handed out in pieces joined into one: an entity value begun
// with code 5 becomes one code 8, a body in pieces one code 12 carrying the method.
inline std::vector<parse_event> joined(const std::vector<parse_event> &events) {
    std::vector<parse_event> out;
    bool entity_open = false, body_open = false;
    for (const parse_event &e : events) {
        switch (e.rc) {
        case MESK_PARSE_ENTITY_FIRST:
            out.push_back(e);
            out.back().rc = MESK_PARSE_ENTITY_MODIFIER;
            entity_open = true;
            break;
        case MESK_PARSE_ENTITY_MORE:
        case MESK_PARSE_ENTITY_LAST:
            if (!entity_open) {
                out.push_back(e); // out of order: kept as it came, for the comparison to show
                break;
            }
            out.back().value += e.value;
            entity_open = e.rc == MESK_PARSE_ENTITY_MORE;
            break;
        case MESK_PARSE_BODY_FIRST:
        case MESK_PARSE_BODY_MORE:
        case MESK_PARSE_BODY_LAST:
        case MESK_PARSE_BODY:
            if (body_open && e.name.empty()) {
                out.back().value += e.value;
            } else {
                out.push_back(e); // a piece out of order, or naming the method late, stays as is
                if (e.rc == MESK_PARSE_BODY_FIRST) out.back().rc = MESK_PARSE_BODY;
            }
            body_open = e.rc == MESK_PARSE_BODY_FIRST || e.rc == MESK_PARSE_BODY_MORE;
            break;
        default:
            out.push_back(e);
            entity_open = body_open = false;
            break;
        }
    }
    return out;
}

} // namespace mesk_test
