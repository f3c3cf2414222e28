/*
 * Feeds a byte stream to the packet parser piece by piece and turns the outcome into a packet_run
 * that tests can compare. run_packet_parser hands join_loop a set of callbacks; its step callback
 * makes one parser call, has the same call repeated by the other readers on copies of the record,
 * checks the outcome against the buffer, and only then records the event. Events go into the run
 * twice, raw and through packet_recorder, which glues pieces back together. Failed checks show in
 * the shared failures() counter, which is compared with its value at the start of the run to
 * decide when to stop. Head calls follow the same pattern, with the general reader's event calls
 * replayed as the reference.
 */
#include "support/packet_run.hpp"

#include "support/check.hpp"
#include "support/fuzz_input.hpp"
#include "support/strings.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace mesk_test {
namespace {

// The bytes that may stand directly before a modifier's name. check_parse_call uses it both for
// accepted modifiers and to confirm that a name error points just behind such a byte.
bool is_glyph(char c) {
    return c == '!' || c == '+' || c == '-' || c == ':' || c == '=' || c == '?' || c == '@';
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_name(std::string_view s) {
    // An empty name is refused here, because the loop below would accept it without looking at a
    // single byte.
    if (s.empty()) return false;
    for (char c : s)
        if (!is_name_char(c)) return false;
    return true;
}

// Builds the normalised events of a run, checking that the pieces come in a possible order.
class packet_recorder {
  public:
    // Keeps a reference to the run, so the run must outlive the recorder.
    explicit packet_recorder(packet_run &run) : run_(run) {}

    // Adds the event of one call; `name` is null when the call did not write it.
    void add(int rc, char oper, const mesk_string *name, const mesk_string *value,
             const mesk_parse_state &state) {
        // A value the call did not write is treated as empty, so the cases below can append or
        // store it without a null test.
        const std::string_view v = value ? text(*value) : std::string_view{};
        switch (rc) {
        case MESK_PARSE_ROUTING_MODIFIER:
        case MESK_PARSE_ENTITY_MODIFIER:
        case MESK_PARSE_ENTITY_FIRST:
            MESK_CHECK(open_ == open::none);
            MESK_CHECK(name != nullptr);
            // A value that begins in pieces is stored under the same code as a whole one;
            // otherwise a cut stream could never compare equal to the uncut one.
            push(rc == MESK_PARSE_ROUTING_MODIFIER ? rc : MESK_PARSE_ENTITY_MODIFIER, oper,
                 text(*name), v);
            // Leaves the value open, so that only further pieces of it are accepted until the last
            // one arrives.
            if (rc == MESK_PARSE_ENTITY_FIRST) {
                open_ = open::entity;
                ++run_.pieces;
            }
            break;
        case MESK_PARSE_ENTITY_MORE:
        case MESK_PARSE_ENTITY_LAST:
            MESK_CHECK(open_ == open::entity);
            MESK_CHECK(!v.empty()); // a further piece is never empty
            // The last joined event is the one the first piece pushed, since the cases that push
            // an event demand that nothing is open.
            run_.joined.back().value += v;
            if (rc == MESK_PARSE_ENTITY_LAST) open_ = open::none;
            ++run_.pieces;
            break;
        case MESK_PARSE_STATE_QUESTION:
        case MESK_PARSE_STATE_EQUALS:
            MESK_CHECK(open_ == open::none);
            // The operator handed out has to agree with the code, as the two are separate outputs
            // of the call.
            MESK_CHECK(oper == (rc == MESK_PARSE_STATE_EQUALS ? '=' : '?'));
            push(rc, oper, {}, {});
            break;
        case MESK_PARSE_BODY_FIRST:
        case MESK_PARSE_BODY:
            // Begins a body, or continues one of which no byte has been handed out yet.
            if (open_ == open::none) {
                // Both codes are stored as a whole body. For example, a first piece "" followed by
                // a whole-body code with "ab" ends as one body event "ab", just as if "ab" had
                // come in one call.
                push(MESK_PARSE_BODY, 0, name ? text(*name) : std::string_view{}, v);
                body_bytes_ = false;
            } else {
                // A repeated start is allowed only while the body is still empty, and it carries
                // no name because the method went out with the first call.
                MESK_CHECK(open_ == open::body && !body_bytes_ && name == nullptr);
                run_.joined.back().value += v;
            }
            if (rc == MESK_PARSE_BODY_FIRST) ++run_.pieces;
            // The first-piece code keeps the body open for more; the whole-body code closes it at
            // once.
            open_ = rc == MESK_PARSE_BODY_FIRST ? open::body : open::none;
            // Turns true with the first non-empty piece and stays so for this body. From then on
            // only the "more" and "last" codes may continue it.
            body_bytes_ = body_bytes_ || !v.empty();
            break;
        case MESK_PARSE_BODY_MORE:
        case MESK_PARSE_BODY_LAST:
            // These codes continue a body that has already handed out bytes; a body still empty
            // must be continued by the start codes above.
            MESK_CHECK(open_ == open::body && body_bytes_ && name == nullptr);
            MESK_CHECK(!v.empty());
            run_.joined.back().value += v;
            if (rc == MESK_PARSE_BODY_LAST) open_ = open::none;
            ++run_.pieces;
            break;
        case MESK_PARSE_PACKET_DONE: {
            // A packet cannot end while a value or body is still waiting for its last piece.
            MESK_CHECK(open_ == open::none);
            push(rc, 0, {}, {});
            const bool counted = state.content_length_found != 0;
            run_.ends.push_back({state.content_length_found, state.content_length,
                                 counted ? state.content_parsed : 0, state.routing_length});
            break;
        }
        default: MESK_CHECK(false && "not an event");
        }
    }

  private:
    // Which element is waiting for further pieces. At most one can be open at a time, and add()
    // checks each code against it.
    enum class open {
        none,
        entity,
        body
    };

    // With length 0 the data pointer is ignored, so an empty string gives the same view whatever
    // address it carries.
    static std::string_view text(const mesk_string &s) {
        return s.length == 0 ? std::string_view{} : std::string_view{s.data, s.length};
    }

    // Copies the bytes into the event's own strings, so the run stays valid after the parse buffer
    // has changed or gone. The returned reference holds only until the next push, which may move
    // the vector's elements.
    parse_event &push(int rc, char oper, std::string_view name, std::string_view value) {
        parse_event &e = run_.joined.emplace_back();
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

// Compares addresses, not bytes: two equal words at different places in the buffer count as
// different. This works because the readers being compared all look at the same buffer.
bool same_string(const mesk_string &a, const mesk_string &b) {
    return a.data == b.data && a.length == b.length;
}

// An output a call has not written keeps this.
constexpr mesk_string untouched_string{SIZE_MAX, nullptr};

// Both fields must still hold the marker. A null pointer with length 0 therefore counts as
// written, as an empty string.
bool written(const mesk_string &s) {
    return !(s.data == nullptr && s.length == SIZE_MAX);
}

// The implementations this processor runs, by index.
const std::vector<int> &runnable() {
    // Built on the first call and reused after that. The values are the entries' own index fields,
    // which parse_with and parse_head_with take, not positions in this vector.
    static const std::vector<int> indexes = [] {
        std::vector<int> out;
        for (const implementation_entry &i : implementations())
            if (i.runs) out.push_back(i.index);
        return out;
    }();
    return indexes;
}

// Every field of two records.
bool same_record(const mesk_parse_state &a, const mesk_parse_state &b) {
    // A field added to mesk_parse_state has to be added here too, or readers that disagree on it
    // would pass as equal.
    return same_string(a.buffer, b.buffer) && a.cursor == b.cursor &&
           a.element_start == b.element_start && a.routing_length == b.routing_length &&
           a.content_length == b.content_length && a.content_parsed == b.content_parsed &&
           a.value_length == b.value_length && a.value_parsed == b.value_parsed &&
           a.part == b.part && a.flags == b.flags &&
           a.content_length_found == b.content_length_found &&
           a.value_length_found == b.value_length_found;
}

} // namespace

std::string escaped(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    // Going through unsigned char keeps bytes from 128 up positive, which the range test and the
    // table lookup below depend on.
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            // Two hex digits, high half first: byte 138 gives 138 >> 4 = 8 and 138 & 15 = 10, so
            // it prints as \x8a.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

std::ostream &operator<<(std::ostream &os, const parse_event &e) {
    // An event with code 2, operator ':', name id and value 7 prints as {2 ':' "id" "7"}; without
    // an operator the quoted character is left out.
    os << '{' << e.rc;
    if (e.oper != 0) os << " '" << e.oper << '\'';
    os << ' ' << escaped(e.name) << ' ' << escaped(e.value) << '}';
    return os;
}

void print_run(const char *what, const packet_run &run) {
    std::fprintf(stderr, "%s: last %d, stop %" PRIu64 ", part %d, events:\n", what, run.last,
                 run.stop, run.part);
    // Prints the normalised events, the ones that decide whether two runs are equal. A zero
    // operator is shown as a space so that no NUL byte reaches the output.
    for (const parse_event &e : run.joined)
        std::fprintf(stderr, "  %d '%c' %s %s\n", e.rc, e.oper ? e.oper : ' ',
                     escaped(e.name).c_str(), escaped(e.value).c_str());
    // The four numbers are, in order: content length found, content length, content parsed and
    // routing length.
    for (const auto &c : run.ends)
        std::fprintf(stderr, "  end: %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", c[0], c[1],
                     c[2], c[3]);
}

// Two closed ranges, errors and results; a code between or outside them fails. It relies on the
// constants of each range being consecutive, so a new code must fall inside one of them.
bool documented_parse_code(int rc) {
    return (rc >= MESK_PARSE_ERR_END && rc <= MESK_PARSE_ERR_PART) ||
           (rc >= MESK_PARSE_NEED_MORE && rc <= MESK_PARSE_PACKET_DONE);
}

void check_parse_call(int rc, const mesk_parse_state &before, const mesk_parse_state &after,
                      char oper, const mesk_string *name, const mesk_string *value) {
    const char *const begin = before.buffer.data;
    const size_t length = before.buffer.length;
    MESK_CHECK(documented_parse_code(rc));
    // The call may move its cursor but not the buffer: the same address and length must come back.
    MESK_CHECK(after.buffer.data == begin && after.buffer.length == length);
    MESK_CHECK(after.flags == before.flags);
    // Together with the next line this keeps element_start <= cursor <= length, which the offset
    // arithmetic further down builds on.
    MESK_CHECK(after.cursor <= length);
    MESK_CHECK(after.element_start <= after.cursor);
    MESK_CHECK(after.value_parsed <= after.value_length);
    if (name) MESK_CHECK(inside(*name, begin, length));
    if (value) MESK_CHECK(inside(*value, begin, length));

    // A run may be started in any part number, so an invalid one is a legitimate input here and
    // has its own expected outcome.
    const bool bad_part = before.part < MESK_PART_NEW_PACKET || before.part > MESK_PART_TERMINATOR;
    // The part error is reserved for invalid parts; a valid part must never produce it.
    MESK_CHECK(rc != MESK_PARSE_ERR_PART || bad_part);
    if (bad_part) {
        // Refused (unless the buffer's end answers first); nothing changes but the element
        // start, which every call sets to the cursor on entry.
        MESK_CHECK(rc == MESK_PARSE_ERR_PART || rc == MESK_PARSE_NEED_MORE ||
                   rc == MESK_PARSE_PACKET_DONE);
        MESK_CHECK(after.element_start == before.cursor && after.cursor == before.cursor &&
                   after.part == before.part && after.routing_length == before.routing_length &&
                   after.content_length == before.content_length &&
                   after.content_parsed == before.content_parsed &&
                   after.value_length == before.value_length &&
                   after.value_parsed == before.value_parsed &&
                   after.content_length_found == before.content_length_found &&
                   after.value_length_found == before.value_length_found);
        // The checks below assume a valid part, so they do not apply to a refused call.
        return;
    }
    MESK_CHECK(after.part >= MESK_PART_NEW_PACKET && after.part <= MESK_PART_TERMINATOR);
    const uint64_t cursor = after.cursor;
    // Gives '\0' past the end instead of reading there. A test for a certain byte then simply
    // fails, but a test that a byte is not "\n" would pass, which is why such tests below also
    // demand cursor < length.
    const auto at = [&](uint64_t offset) { return offset < length ? begin[offset] : '\0'; };
    // False for an unwritten value as well, so callers need no separate null test.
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
        MESK_CHECK(name != nullptr && value != nullptr && is_glyph(oper));
        const std::string_view n(name->data, name->length);
        // The comparison with begin comes before the read of data[-1], so a name at the very start
        // of the buffer fails the check without touching the byte in front of it.
        MESK_CHECK(is_name(n) && name->data > begin && name->data[-1] == oper);
        MESK_CHECK(ends_at_cursor(value));
        if (rc == MESK_PARSE_ROUTING_MODIFIER) {
            // Name, tab and value must touch. In ":id\t7\n" the name starts at offset 1 with
            // length 2, the tab is at 3, the value at 4, and the cursor ends at 5 on the newline.
            MESK_CHECK(name->data[name->length] == '\t' &&
                       value->data == name->data + n.size() + 1);
            MESK_CHECK(at(cursor) == '\n' && after.routing_length != 0);
        }
        // A value may be handed out in part only because the buffer ran out, so nothing may be
        // left unread.
        if (rc == MESK_PARSE_ENTITY_FIRST) MESK_CHECK(cursor == length);
        break;
    }
    case MESK_PARSE_ENTITY_MORE:
    case MESK_PARSE_ENTITY_LAST:
    case MESK_PARSE_BODY_MORE:
    case MESK_PARSE_BODY_LAST:
        MESK_CHECK(name == nullptr && ends_at_cursor(value));
        // A middle piece must use up the buffer; a last piece may stop earlier, where the element
        // ends.
        if (rc == MESK_PARSE_ENTITY_MORE || rc == MESK_PARSE_BODY_MORE)
            MESK_CHECK(cursor == length);
        break;
    case MESK_PARSE_BODY_FIRST:
    case MESK_PARSE_BODY:
        MESK_CHECK(value != nullptr);
        // The name that comes with a body is its method, which must be directly followed by a
        // newline. Without a method the name stays unwritten.
        if (name)
            MESK_CHECK(is_name({name->data, name->length}) && name->data[name->length] == '\n');
        if (rc == MESK_PARSE_BODY_FIRST) {
            MESK_CHECK(cursor == length && ends_at_cursor(value));
        } else {
            // A scanned body leaves out the "\n" before the terminator line the cursor is on.
            const char *end = value->data + value->length;
            // For "ab\n|\n" the value ends at offset 2 and the cursor is at 3, with the newline at
            // 2 between them. Otherwise the value has to end exactly at the cursor.
            MESK_CHECK(end == begin + cursor || (end + 1 == begin + cursor && *end == '\n'));
        }
        MESK_CHECK(after.part == MESK_PART_BODY || after.part == MESK_PART_TERMINATOR);
        break;
    case MESK_PARSE_STATE_QUESTION:
    case MESK_PARSE_STATE_EQUALS:
        // The cursor rests on the newline right after the operator: for "=\n" at the start of a
        // buffer it is 1, and byte 0 must be the reported operator.
        MESK_CHECK(at(cursor) == '\n' && cursor > 0 && begin[cursor - 1] == oper);
        break;
    case MESK_PARSE_PACKET_DONE:
        // An unterminated reading may end with at most one byte left: with length 5 that is a
        // cursor of 4 or 5. Length 0 is tested first because length - 1 would wrap around to a
        // huge value.
        if ((before.flags & MESK_PARSE_UNTERMINATED) &&
            (length == 0 || before.cursor >= length - 1)) {
            MESK_CHECK(after.cursor == before.cursor && after.part == before.part);
        } else {
            // In every other case the terminator "|\n" has just been consumed, so it lies directly
            // behind the cursor and the next packet can begin.
            MESK_CHECK(cursor >= 2 && begin[cursor - 2] == '|' && begin[cursor - 1] == '\n');
            MESK_CHECK(after.part == MESK_PART_NEW_PACKET);
        }
        break;
    case MESK_PARSE_ERR_END:
        MESK_CHECK(after.part == MESK_PART_NEW_PACKET || after.part == MESK_PART_TERMINATOR ||
                   after.part == MESK_PART_BODY);
        break;
    case MESK_PARSE_ERR_METHOD:
        // The cursor marks the offending byte, so it must lie inside the buffer. Running out of
        // input is no method error.
        MESK_CHECK(after.part == MESK_PART_METHOD_LINE && cursor < length && at(cursor) != '\n');
        break;
    case MESK_PARSE_ERR_NEWLINE:
    case MESK_PARSE_ERR_TAB:
        MESK_CHECK(after.part == MESK_PART_ROUTING_HEADER || after.part == MESK_PART_ENTITY_HEADER);
        // The cursor must be on a byte that is not the expected one; a tab or newline found there
        // would make the error false.
        MESK_CHECK(cursor < length && at(cursor) != (rc == MESK_PARSE_ERR_TAB ? '\t' : '\n'));
        break;
    case MESK_PARSE_ERR_NAME:
        MESK_CHECK(after.part == MESK_PART_ROUTING_HEADER || after.part == MESK_PART_ENTITY_HEADER);
        // A name error is reported at the first byte after the glyph, which is where the name
        // should have started.
        MESK_CHECK(cursor > 0 && cursor < length && is_glyph(begin[cursor - 1]));
        break;
    case MESK_PARSE_ERR_VALUE_LENGTH:
        MESK_CHECK(after.part == MESK_PART_ENTITY_HEADER && cursor < length);
        break;
    case MESK_PARSE_ERR_LENGTH_LINE:
        MESK_CHECK(after.part == MESK_PART_LENGTH_LINE && cursor < length && at(cursor) != '\n');
        break;
    // Undocumented codes, and a part error for a valid part, have already failed further up.
    default: break;
    }
}

mesk_parse_rc parse_both_ways(mesk_parse_state &state, char &oper, mesk_string &name,
                              mesk_string &value) {
    // All copies are taken before the first call, since mesk_parse writes through the caller's
    // references. The outputs are copied as well, so an output that one reader writes and another
    // leaves alone shows up as a difference.
    const mesk_parse_state before = state;
    const char oper_before = oper;
    const mesk_string name_before = name, value_before = value;
    mesk_parse_state general = state;
    char general_oper = oper;
    mesk_string general_name = name, general_value = value;
    const mesk_parse_rc rc = mesk_parse(&state, &oper, &name, &value);
    const mesk_parse_rc general_rc =
        parse_general(&general, &general_oper, &general_name, &general_value);
    MESK_CHECK(rc == general_rc);
    MESK_CHECK(same_record(state, general));
    MESK_CHECK(oper == general_oper);
    MESK_CHECK(same_string(name, general_name));
    MESK_CHECK(same_string(value, general_value));
    for (const int level : runnable()) {
        // Each implementation starts again from the original record and outputs, so one reader's
        // result cannot leak into the next.
        mesk_parse_state at = before;
        char level_oper = oper_before;
        mesk_string level_name = name_before, level_value = value_before;
        const mesk_parse_rc level_rc =
            parse_with(level, &at, &level_oper, &level_name, &level_value);
        MESK_CHECK(level_rc == general_rc);
        MESK_CHECK(same_record(at, general));
        MESK_CHECK(level_oper == general_oper);
        MESK_CHECK(same_string(level_name, general_name));
        MESK_CHECK(same_string(level_value, general_value));
    }
    return rc;
}

namespace {

// The codes that stand for a complete element of a head. A cut entity value is not among them,
// because a head call declines it.
bool head_event(int rc) {
    return rc == MESK_PARSE_ROUTING_MODIFIER || rc == MESK_PARSE_ENTITY_MODIFIER ||
           rc == MESK_PARSE_STATE_QUESTION || rc == MESK_PARSE_STATE_EQUALS;
}

bool same_modifier(const mesk_modifier &a, const mesk_modifier &b) {
    return same_string(a.name, b.name) && same_string(a.value, b.value) && a.flag == b.flag &&
           a.oper == b.oper;
}

// The outputs of two head calls, the modifiers included.
bool same_head(const mesk_packet_head &a, const mesk_packet_head &b) {
    // The counts are compared before the loops, so the loops index both arrays within the same
    // bounds. The array pointers themselves are left out, as each head has its own arrays.
    if (a.routing_count != b.routing_count || a.entity_count != b.entity_count ||
        a.stateop != b.stateop || a.content_length != b.content_length ||
        a.content_length_found != b.content_length_found || !same_string(a.method, b.method))
        return false;
    for (std::size_t i = 0; i < a.routing_count; ++i)
        if (!same_modifier(a.routing[i], b.routing[i])) return false;
    for (std::size_t i = 0; i < a.entity_count; ++i)
        if (!same_modifier(a.entity[i], b.entity[i])) return false;
    return true;
}

// The event calls of the general reader from `before`: the head's elements in order, then what
// ends the head.
void check_head_by_events(std::int32_t rc, const mesk_parse_state &before,
                          const mesk_parse_state &after, const mesk_packet_head &head) {
    MESK_CHECK((rc >= MESK_PARSE_ERR_END && rc <= MESK_PARSE_ERR_PART) ||
               (rc >= MESK_PARSE_HEAD_NEED_MORE && rc <= MESK_PARSE_HEAD_DONE));
    MESK_CHECK(after.buffer.data == before.buffer.data &&
               after.buffer.length == before.buffer.length && after.flags == before.flags);
    // A positive code other than "done" means the head was declined, and the caller must find the
    // record exactly as it was.
    if (rc != MESK_PARSE_HEAD_DONE && rc > 0) MESK_CHECK(same_record(after, before));
    if (rc == MESK_PARSE_HEAD_NOT_AT_HEAD) return;

    // Replays the head on a copy, one event call at a time, until an event shows that the head is
    // over.
    mesk_parse_state events = before;
    std::size_t routing = 0, entity = 0, calls = 0;
    bool stateop = false;
    for (;; ++calls) {
        const mesk_parse_state at = events;
        char oper = 0;
        mesk_string name = untouched_string, value = untouched_string;
        const int next = parse_general(&events, &oper, &name, &value);
        // The head's outputs count only after success or an error. The "<=" lets the first surplus
        // modifier through to fail the check: with a count of 2, the third arrives at 2 and fails,
        // and later ones are skipped because 3 <= 2 is false.
        const bool fits_head = (rc == MESK_PARSE_HEAD_DONE || rc < 0) &&
                               routing <= head.routing_count && entity <= head.entity_count;
        if (next == MESK_PARSE_ROUTING_MODIFIER) {
            // "Full" is justified once one modifier more than the array holds turns up: with room
            // for 2, the third arrives when routing is 2.
            if (rc == MESK_PARSE_HEAD_FULL && routing == head.routing_size) return; // found
            MESK_CHECK(!fits_head || routing < head.routing_count);
            if (fits_head && routing < head.routing_count) {
                const mesk_modifier expected{name, value, MESK_LENGTH_OMITTED, oper};
                MESK_CHECK(same_modifier(head.routing[routing], expected));
            }
            ++routing;
        } else if (next == MESK_PARSE_ENTITY_MODIFIER) {
            if (rc == MESK_PARSE_HEAD_FULL && entity == head.entity_size) return;
            MESK_CHECK(!fits_head || entity < head.entity_count);
            if (fits_head && entity < head.entity_count) {
                // The expected flag comes from the record after the event call, which tells
                // whether this value was given with a length.
                const mesk_modifier expected{
                    name, value,
                    events.value_length_found ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED, oper};
                MESK_CHECK(same_modifier(head.entity[entity], expected));
            }
            ++entity;
        } else if (next == MESK_PARSE_STATE_QUESTION || next == MESK_PARSE_STATE_EQUALS) {
            // A head holds at most one state operation.
            MESK_CHECK(!stateop);
            stateop = true;
            if (rc == MESK_PARSE_HEAD_DONE || rc < 0) MESK_CHECK(head.stateop == oper);
        } else {
            // The head is over for the event calls too.
            MESK_CHECK(rc != MESK_PARSE_HEAD_FULL);
            if (rc == MESK_PARSE_HEAD_VALUE_CUT) MESK_CHECK(next == MESK_PARSE_ENTITY_FIRST);
            if (rc == MESK_PARSE_HEAD_NEED_MORE) MESK_CHECK(next == MESK_PARSE_NEED_MORE);
            // On an error both ways must stop with the same code and in the same place, down to
            // every field of the record.
            if (rc < 0) {
                MESK_CHECK(next == rc);
                MESK_CHECK(same_record(events, after));
            }
            if (rc == MESK_PARSE_HEAD_DONE) {
                MESK_CHECK(routing == head.routing_count && entity == head.entity_count);
                MESK_CHECK(stateop == (head.stateop != 0));
                // `at` is the record before the call that left the head. A successful head call
                // must stop exactly there, so that the next event call picks up the body or the
                // packet's end.
                MESK_CHECK(same_record(at, after));
                MESK_CHECK(!head_event(next) && next != MESK_PARSE_ENTITY_FIRST);
                // The next call returns the method the head looked at, with the body.
                if (next == MESK_PARSE_BODY || next == MESK_PARSE_BODY_FIRST) {
                    if (written(name)) {
                        MESK_CHECK(same_string(name, head.method));
                    } else {
                        MESK_CHECK(head.method.length == 0);
                    }
                } else if (next > MESK_PARSE_NEED_MORE) {
                    MESK_CHECK(head.method.length == 0);
                }
                // At the end of unterminated input before a packet has begun, the record
                // still holds the previous packet's content length; this packet has none.
                const bool not_begun = next == MESK_PARSE_PACKET_DONE &&
                                       events.cursor == at.cursor &&
                                       at.part == MESK_PART_NEW_PACKET;
                if (not_begun)
                    MESK_CHECK(head.content_length_found == 0 && head.content_length == 0);
                else if (next > MESK_PARSE_NEED_MORE)
                    MESK_CHECK(events.content_length_found == head.content_length_found &&
                               events.content_length == head.content_length);
            }
            return;
        }
        // Stops a reader that keeps returning head elements without advancing. The limit grows
        // with the input: for 10 bytes it is passed when calls reaches 15.
        if (calls > before.buffer.length + 4) {
            MESK_CHECK(false && "the event calls make no progress");
            return;
        }
    }
}

} // namespace

std::int32_t parse_head_both_ways(mesk_parse_state &state, mesk_packet_head &head) {
    const mesk_parse_state before = state;
    const std::int32_t rc = mesk_parse_head(&state, &head);
    check_head_by_events(rc, before, state, head);
    // Separate arrays keep the other readers from overwriting the modifiers being compared. They
    // have the caller's sizes, so "full" must occur at the same element.
    std::vector<mesk_modifier> routing(head.routing_size), entity(head.entity_size);
    const auto compare = [&](auto &&read_head) {
        mesk_parse_state at = before;
        mesk_packet_head other{routing.data(),
                               routing.size(),
                               0,
                               entity.data(),
                               entity.size(),
                               0,
                               {0, nullptr},
                               0,
                               0,
                               0};
        MESK_CHECK(read_head(&at, &other) == rc);
        MESK_CHECK(same_record(at, state));
        // When the head was declined its outputs are not compared, only the code and the record.
        if (rc == MESK_PARSE_HEAD_DONE || rc < 0) MESK_CHECK(same_head(head, other));
    };
    compare(parse_head_general);
    for (const int level : runnable())
        compare([level](mesk_parse_state *s, mesk_packet_head *h) {
            return parse_head_with(level, s, h);
        });
    return rc;
}

packet_run run_packet_parser(stream_feeder &feeder, std::uint8_t flags, std::int32_t part,
                             std::size_t head_size, bool waits) {
    packet_run run;
    packet_recorder recorder(run);
    // The counter is shared by all checks of the process, so only failures added after this point
    // belong to this run.
    const unsigned long failures_before = failures();
    const auto broken = [&] {
        if (failures() == failures_before) return false;
        run.fault = last_failure();
        return true;
    };
    mesk_parse_state state;
    mesk_parse_state_init(&state, flags);
    MESK_CHECK(state.flags == flags && state.part == MESK_PART_ROUTING_HEADER &&
               state.cursor == 0 && state.buffer.length == 0);
    // Set only after the check of the initial record, because the requested part may differ from
    // the one mesk_parse_state_init chooses, or be no valid part at all.
    state.part = part;

    std::vector<mesk_modifier> routing(head_size), entity(head_size);
    // True while the current packet's head still has to be asked for. It stays false for the whole
    // run when head_size is 0.
    bool head_due = head_size != 0;
    // Asks for the packet's head; true when it was read, its elements recorded as the events
    // they stand for, in wire order.
    const auto read_head = [&](mesk_parse_state &s) {
        const mesk_parse_state before_head = s;
        mesk_packet_head head{
            routing.data(), head_size, 0, entity.data(), head_size, 0, {0, nullptr}, 0, 0, 0};
        const std::int32_t rc = parse_head_both_ways(s, head);
        if (rc != MESK_PARSE_HEAD_DONE) {
            // An error may have moved the record. Putting it back lets the event calls read the
            // packet from its start and report the same elements and the same error.
            s = before_head; // failures were checked against the event calls above
            return rc;
        }
        // Files one head element as if an event call had returned it, in the raw list and through
        // the recorder. A null modifier stands for the state operation, whose operator is then
        // taken from the head.
        const auto add = [&](int event, const mesk_modifier *m) {
            parse_event e;
            e.rc = event;
            e.oper = m ? m->oper : head.stateop;
            if (m) {
                e.name = view(m->name);
                e.value = view(m->value);
            }
            run.events.push_back(std::move(e));
            recorder.add(event, e.oper, m ? &m->name : nullptr, m ? &m->value : nullptr, s);
        };
        for (std::size_t i = 0; i < head.routing_count; ++i)
            add(MESK_PARSE_ROUTING_MODIFIER, &routing[i]);
        if (head.stateop != 0)
            add(head.stateop == '=' ? MESK_PARSE_STATE_EQUALS : MESK_PARSE_STATE_QUESTION, nullptr);
        for (std::size_t i = 0; i < head.entity_count; ++i)
            add(MESK_PARSE_ENTITY_MODIFIER, &entity[i]);
        // Keeps the end position current in case a failed check stops the run before the next
        // event call.
        run.stop = feeder.offset() + s.cursor;
        run.part = s.part;
        return rc;
    };
    const auto step = [&](mesk_parse_state &s) {
        // Also catches checks that failed between two steps, in the callbacks that fetch the rest
        // or set a new buffer.
        if (broken()) return after_call::stop;
        if (head_due) {
            const std::int32_t rc = read_head(s);
            if (broken()) return after_call::stop;
            // head_due stays true here, so the head is asked for again once the buffer is longer.
            // With no input left the event calls take over and decide how the run ends.
            if (rc == MESK_PARSE_HEAD_NEED_MORE && !feeder.used_up()) return after_call::join;
            // Read, or declined: the event calls take the body, or this whole packet.
            head_due = false;
            if (rc == MESK_PARSE_HEAD_DONE) return after_call::call_again;
        }
        const mesk_parse_state before = s;
        // Noted before the call, which may change the cursor and part. In a stream of 10 bytes
        // this is the first call on the last piece that starts at offset 9 or 10.
        if (!run.tail_found && feeder.used_up() &&
            feeder.offset() + s.cursor + 1 >= feeder.size()) {
            run.tail_found = true;
            run.tail_events = run.joined.size();
            run.tail_ends = run.ends.size();
            run.tail_stop = feeder.offset() + s.cursor;
            run.tail_part = s.part;
        }
        const mesk_string untouched{SIZE_MAX, nullptr};
        char oper = 0;
        mesk_string name = untouched, value = untouched;
        const int rc = parse_both_ways(s, oper, name, value);
        ++run.calls;
        // Turns an output that still holds the marker into null, the form in which the checks and
        // the recorder expect an unwritten output.
        const auto written = [&](const mesk_string &out) {
            return out.data == nullptr && out.length == SIZE_MAX ? nullptr : &out;
        };
        check_parse_call(rc, before, s, oper, written(name), written(value));
        run.last = rc;
        run.stop = feeder.offset() + s.cursor;
        run.part = s.part;
        // Leaves before the event is stored, so a call that broke a promise adds nothing to the
        // lists.
        if (broken()) return after_call::stop;

        // Nothing was read, so this is only the end of the present buffer and not a packet's end
        // to record. It is handled like a request for more input; run.last still shows the code.
        const bool unterminated_end = rc == MESK_PARSE_PACKET_DONE &&
                                      (flags & MESK_PARSE_UNTERMINATED) &&
                                      s.cursor == before.cursor && s.part == before.part;
        if (rc == MESK_PARSE_NEED_MORE || unterminated_end) return after_call::join;
        if (rc < 0) return after_call::stop;
        // Back between packets: the next step starts with a head call again if head calls are in
        // use.
        if (s.part == MESK_PART_NEW_PACKET) head_due = head_size != 0;
        parse_event e;
        e.rc = rc;
        const bool with_modifier = rc == MESK_PARSE_ROUTING_MODIFIER ||
                                   rc == MESK_PARSE_ENTITY_FIRST ||
                                   rc == MESK_PARSE_ENTITY_MODIFIER;
        if (with_modifier || rc == MESK_PARSE_STATE_QUESTION || rc == MESK_PARSE_STATE_EQUALS)
            e.oper = oper;
        if (written(name)) e.name = view(name);
        if (written(value)) e.value = view(value);
        run.events.push_back(std::move(e));
        recorder.add(rc, oper, written(name), written(value), s);
        return after_call::call_again;
    };
    // The unread bytes, which the join loop has to put in front of the next piece. They must run
    // exactly from the cursor to the buffer's end.
    const auto rest = [](const mesk_parse_state &s) {
        const mesk_string r = mesk_parse_remaining(&s);
        MESK_CHECK(r.data == s.buffer.data + s.cursor && r.length == s.buffer.length - s.cursor);
        return r;
    };
    // A new buffer restarts the cursor at 0, but the progress fields must survive: a body or value
    // cut by the old buffer continues in the new one from those counts.
    const auto set = [](mesk_parse_state &s, const char *data, std::size_t length) {
        const mesk_parse_state kept = s;
        mesk_parse_buffer_set(&s, data, length);
        MESK_CHECK(s.cursor == 0 && s.buffer.data == data && s.buffer.length == length);
        MESK_CHECK(s.part == kept.part && s.element_start == kept.element_start &&
                   s.content_parsed == kept.content_parsed && s.value_parsed == kept.value_parsed);
    };
    // What the pending element waits for, taken right after the call that asked for more.
    // A head call needs the whole head instead, so it is not waited for.
    const auto waiting = [&](const mesk_parse_state &s) {
        mesk_parse_wait wait = mesk_parse_waiting(&s);
        MESK_CHECK(wait.run <= wait.scan && wait.scan <= mesk_parse_remaining(&s).length);
        const bool unterminated = (flags & MESK_PARSE_UNTERMINATED) != 0;
        // The returned function keeps its own copy of the wait record and is mutable because the
        // search gets a pointer to it. When ready is true it accepts a piece without searching;
        // otherwise a result below length means a byte was found in this piece.
        return [wait, ready = !waits || unterminated ||
                              head_size != 0](const char *data, std::size_t length) mutable {
            return ready || mesk_parse_wait_find(&wait, data, length) < length;
        };
    };
    join_loop(feeder, state, step, rest, set, waiting);
    // Stores the fault of a check that failed after the last step; the answer itself is not needed
    // any more.
    broken();
    return run;
}

packet_run run_packet_parser(std::string_view stream, const std::vector<std::size_t> &cuts,
                             std::uint8_t flags, std::int32_t part, std::size_t head_size,
                             bool waits) {
    // The feeder may end with this function, because the run holds copies of the bytes and not
    // views into the stream.
    stream_feeder feeder(stream, cuts);
    return run_packet_parser(feeder, flags, part, head_size, waits);
}

} // namespace mesk_test
