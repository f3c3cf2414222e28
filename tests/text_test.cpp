// Template substitution: examples, resumption when the buffer is full, and its property.
#include "mesk.h"

#include "support/guarded_buffer.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace mesk_test;

namespace {

// Checks mesk_text by running it over templates with a lookup callback backed by a map, then
// comparing return code, output and, in the fixed examples, the cursor. The fixed cases go through
// a helper that owns the template, the buffer and the call state, so a test can alter the state
// between calls. The property test runs random templates twice, once with ample room and once
// resumed in small steps, and expects equal results. Buffers start filled with this byte, so a
// write past the reported output shows up as a changed byte.
constexpr char unwritten = '#'; // never part of an output below

// The transparent std::less<> lets the callback search with a string_view without building a
// string. `asked` keeps the requested names in call order, including names that have no value.
struct variables {
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string> asked;
};

// The name comes with a length, so the key is built from both and no terminator is assumed. On
// success the result points into the map's own string, so the entry must stay unchanged while the
// call uses it.
int lookup_value(void *context, const char *name, uint64_t length, mesk_string *value) {
    auto &vars = *static_cast<variables *>(context);
    const std::string_view key(name, length);
    vars.asked.emplace_back(key);
    const auto it = vars.values.find(key);
    // A nonzero return leaves the placeholder in the output as text: "[_other][_source]" gives
    // "[_other]alice".
    if (it == vars.values.end()) return -1;
    *value = str(it->second);
    return 0;
}

// "_empty" is found but has no bytes, which differs from a missing name: "x[_empty]y" completes as
// "xy".
variables example_variables() {
    return variables{{{"_source", "alice"}, {"_context", "room"}, {"_empty", ""}}, {}};
}

// A substitution over a template placed right before an inaccessible page, into a buffer
// with room to spare that is filled with `unwritten` bytes.
class substitution {
  public:
    // The state points into this object's own members, so a copy would still refer to the
    // original's template and buffer.
    explicit substitution(std::string_view tmpl, uint64_t capacity, std::string_view open = "[",
                          std::string_view close = "]")
        : tmpl_(tmpl), buffer_(256, unwritten), open_(open), close_(close) {
        state.tmpl = {tmpl_.size(), tmpl_.data()};
        // Only `capacity` bytes are announced although 256 exist, so an overrun lands in fill
        // bytes and can be detected. Capacities must stay below 256 for that.
        state.buffer = {static_cast<size_t>(capacity), buffer_.data()};
        state.open_delim = str(open_);
        state.close_delim = str(close_);
    }

    // Cursor and written count stay in `state`, so a second call continues where the first
    // stopped.
    mesk_text_rc run() { return mesk_text(&state, lookup_value, &vars); }
    std::string_view output() const { return {buffer_.data(), state.written}; }
    // True when no byte at or after `written` has been touched.
    bool untouched_after_output() const {
        // A start position beyond the string also yields npos, so this answers true without
        // checking anything when `written` is out of range.
        return buffer_.find_first_not_of(unwritten, state.written) == std::string::npos;
    }

    mesk_text_state state{};
    variables vars = example_variables();

  private:
    guarded_buffer tmpl_;
    std::string buffer_;
    std::string open_, close_;
};

// Output is written in whole pieces, and on INCOMPLETE the cursor rests at the start of the piece
// that did not fit. For "ab[_source]cd[_z" with capacity 10, "ab" and "alice" take 7 bytes, the
// tail "cd[_z" would make 12, so the cursor stays at 11. NO_SUBST leaves both cursor and written
// at 0, even with capacity 0.
TEST(Text, Examples) {
    const struct {
        std::string_view tmpl;
        uint64_t capacity;
        mesk_text_rc rc;
        std::string_view output;
        uint64_t cursor;
    } cases[] = {
        {"You enter [_source]", 64, MESK_TEXT_COMPLETE, "You enter alice", 19},
        {"[_source] enters [_context]", 64, MESK_TEXT_COMPLETE, "alice enters room", 27},
        {"plain text", 64, MESK_TEXT_NO_SUBST, "", 0},
        {"[_other] text", 64, MESK_TEXT_NO_SUBST, "", 0},
        {"", 64, MESK_TEXT_NO_SUBST, "", 0},
        {"[]", 64, MESK_TEXT_NO_SUBST, "", 0},
        {"a[]b[_source]c", 64, MESK_TEXT_COMPLETE, "a[]balicec", 14},
        {"[][_source]", 64, MESK_TEXT_COMPLETE, "[]alice", 11},
        {"[_other][_source]", 64, MESK_TEXT_COMPLETE, "[_other]alice", 17},
        {"[_source][_source]", 64, MESK_TEXT_COMPLETE, "alicealice", 18},
        {"x[_empty]y", 64, MESK_TEXT_COMPLETE, "xy", 10},
        {"[_source] [", 64, MESK_TEXT_COMPLETE, "alice [", 11},
        {"[_source] [_context", 64, MESK_TEXT_COMPLETE, "alice [_context", 19},
        {"[_source] ]x[", 64, MESK_TEXT_COMPLETE, "alice ]x[", 13},
        // The name runs to the first closing delimiter and may hold an opening one.
        {"[a[_source]", 64, MESK_TEXT_NO_SUBST, "", 0},
        {"[a[_source]][_source]", 64, MESK_TEXT_COMPLETE, "[a[_source]]alice", 21},
        // A piece that fills the buffer to its last byte is written.
        {"You enter [_source]", 15, MESK_TEXT_COMPLETE, "You enter alice", 19},
        {"You enter [_source]", 14, MESK_TEXT_INCOMPLETE, "You enter ", 10},
        {"a[_source]", 3, MESK_TEXT_INCOMPLETE, "a", 1},
        {"abc[_source]def", 5, MESK_TEXT_INCOMPLETE, "abc", 3},
        {"abc[_source]def", 2, MESK_TEXT_INCOMPLETE, "", 0},
        {"ab[_source]cd[_z", 10, MESK_TEXT_INCOMPLETE, "abalice", 11},
        {"plain text", 0, MESK_TEXT_NO_SUBST, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " capacity " + std::to_string(c.capacity));
        substitution sub(c.tmpl, c.capacity);
        EXPECT_EQ(sub.run(), c.rc);
        EXPECT_EQ(sub.output(), c.output);
        EXPECT_EQ(sub.state.written, c.output.size());
        EXPECT_EQ(sub.state.cursor, c.cursor);
        EXPECT_TRUE(sub.untouched_after_output());
    }
}

TEST(Text, ResumesAfterMoreRoom) {
    const struct {
        std::string_view tmpl;
        uint64_t capacity;
        std::string_view first, whole;
    } cases[] = {
        {"a[_source]", 3, "a", "aalice"}, // the bytes of the first call stay in the buffer
        {"ab[_source]cd[_z", 10, "abalice", "abalicecd[_z"},
        {"abc[_source]def", 5, "abc", "abcalicedef"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tmpl));
        substitution sub(c.tmpl, c.capacity);
        ASSERT_EQ(sub.run(), MESK_TEXT_INCOMPLETE);
        EXPECT_EQ(sub.output(), c.first);
        // The storage is already larger than announced, so raising the length gives more room
        // while the data pointer and the bytes written so far stay put.
        sub.state.buffer.length = 64;
        EXPECT_EQ(sub.run(), MESK_TEXT_COMPLETE);
        EXPECT_EQ(sub.output(), c.whole);
    }
}

// The first call stops on "a"+"alice" not fitting; the value is asked for again.
TEST(Text, AsksAgainForAValueThatDidNotFit) {
    substitution sub("a[_source]b", 3);
    EXPECT_EQ(sub.run(), MESK_TEXT_INCOMPLETE);
    sub.state.buffer.length = 64;
    EXPECT_EQ(sub.run(), MESK_TEXT_COMPLETE);
    EXPECT_EQ(sub.output(), "aaliceb");
    // One request per call shows that the value is looked up afresh on resumption.
    EXPECT_EQ(sub.vars.asked, (std::vector<std::string>{"_source", "_source"}));
}

TEST(Text, AppendsAtWritten) {
    substitution sub("[_source]!", 64);
    // Output starts at offset 3, so the final count is 3 + 5 + 1 = 9.
    sub.state.written = 3;
    EXPECT_EQ(sub.run(), MESK_TEXT_COMPLETE);
    EXPECT_EQ(sub.output(), "###alice!") << "the first three bytes are the caller's";
    EXPECT_EQ(sub.state.written, 9u);
}

// A call that begins past the start is a continuation: the rest is written in any case.
TEST(Text, ContinuationNeverReportsNoSubstitution) {
    substitution sub("abcdef", 64);
    // From cursor 0 this text would give NO_SUBST and no output; a resumed caller would then lose
    // the tail "def".
    sub.state.cursor = 3;
    EXPECT_EQ(sub.run(), MESK_TEXT_COMPLETE);
    EXPECT_EQ(sub.output(), "def");
}

// With equal delimiters, pairs form from left to right: in "$$_source$" the first two make an
// empty name and the last one has no partner. An empty delimiter on either side turns substitution
// off. The last case has a 10-byte opening delimiter with only 9 template bytes left from its
// first match, so a comparison that ran on would reach the inaccessible page.
TEST(Text, Delimiters) {
    const struct {
        std::string_view tmpl, open, close;
        mesk_text_rc rc;
        std::string_view output;
    } cases[] = {
        {"hi {{_source}}, {{_context}}", "{{", "}}", MESK_TEXT_COMPLETE, "hi alice, room"},
        {"{{_source}", "{{", "}}", MESK_TEXT_NO_SUBST, ""},
        {"{{{_source}}", "{{", "}}", MESK_TEXT_NO_SUBST, ""}, // the name is "{_source"
        {"$_source$ $_context$", "$", "$", MESK_TEXT_COMPLETE, "alice room"},
        {"$$_source$", "$", "$", MESK_TEXT_NO_SUBST, ""},
        {"[_source]", "", "]", MESK_TEXT_NO_SUBST, ""},
        {"[_source]", "[", "", MESK_TEXT_NO_SUBST, ""},
        {"[_source]", "", "", MESK_TEXT_NO_SUBST, ""},
        {"ab[_source]", "[_source]x", "]", MESK_TEXT_NO_SUBST, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " " + std::string(c.open) + std::string(c.close));
        substitution sub(c.tmpl, 64, c.open, c.close);
        EXPECT_EQ(sub.run(), c.rc);
        EXPECT_EQ(sub.output(), c.output);
        EXPECT_TRUE(sub.untouched_after_output());
    }
}

// Positions the caller set out of range never lead outside the buffer or the template.
TEST(Text, OutOfRangeStateWritesNothing) {
    {
        substitution sub("[_source]", 64);
        // A cursor beyond the 9-byte template counts as a continuation with nothing left to write.
        sub.state.cursor = 100;
        EXPECT_EQ(sub.run(), MESK_TEXT_COMPLETE);
        EXPECT_EQ(sub.state.written, 0u);
        EXPECT_TRUE(sub.untouched_after_output());
    }
    // These values catch wrapping arithmetic: UINT64_MAX + 2 is 1, which looks smaller than 64,
    // and 64 - 65 wraps to a huge amount of room.
    for (uint64_t written : {UINT64_MAX, UINT64_MAX - 2, uint64_t{65}}) {
        substitution sub("ab[_source]", 64);
        sub.state.written = written;
        EXPECT_EQ(sub.run(), MESK_TEXT_INCOMPLETE);
        EXPECT_EQ(sub.state.written, written);
        // Reset so that the check scans the whole buffer; from the out-of-range position it would
        // pass without looking.
        sub.state.written = 0;
        EXPECT_TRUE(sub.untouched_after_output());
    }
}

// Random templates built from delimiters, names, and text that contains delimiter bytes.
class template_generator {
  public:
    explicit template_generator(uint64_t seed) : rng_(seed) {}

    // Yields 0 to 11 tokens, so the template may be empty. A third of the draws are lone
    // delimiters, which can pair up with later text into names outside the list; a sixth are whole
    // placeholders and half are single characters.
    std::string next(std::string_view open, std::string_view close) {
        static constexpr std::string_view names[] = {"_a", "_b", "_long", "_tricky", "_none", ""};
        std::string t;
        const size_t tokens = pick(12);
        for (size_t i = 0; i < tokens; ++i) {
            switch (pick(6)) {
            case 0: t += open; break;
            case 1: t += close; break;
            case 2:
                t += open;
                t += names[pick(std::size(names))];
                t += close;
                break;
            default: t += "xyz [{]}$%<>"[pick(12)]; break;
            }
        }
        return t;
    }

    // The distribution includes both bounds, hence n - 1. `n` must be at least 1, because zero
    // would wrap to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  private:
    std::mt19937_64 rng_;
};

// "_long" has 20 bytes, more than any starting capacity of the property test, so it forces growth.
// The value of "_tricky" itself looks like placeholders.
variables property_variables() {
    return variables{
        {{"_a", "alice"}, {"_b", ""}, {"_long", "0123456789abcdefghij"}, {"_tricky", "[_a]{{_a}}"}},
        {}};
}

struct outcome {
    mesk_text_rc rc;
    std::string output;
};

// One call with room for everything.
outcome at_once(const std::string &tmpl, const mesk_text_state &setup) {
    variables vars = property_variables();
    // "[_long]" turns 7 template bytes into 20, so 25 per byte is ample, and the 16 extra keep the
    // buffer nonempty for an empty template.
    std::string buffer(tmpl.size() * 25 + 16, unwritten);
    mesk_text_state s = setup;
    s.buffer = {buffer.size(), buffer.data()};
    const mesk_text_rc rc = mesk_text(&s, lookup_value, &vars);
    return {rc, buffer.substr(0, s.written)};
}

// Resumes after every INCOMPLETE, either growing the buffer or taking the bytes away; a
// buffer too small for the next piece grows by one byte. Checks after every call that
// nothing past `written`, and so nothing past the capacity, was touched.
outcome resumed(const std::string &tmpl, const mesk_text_state &setup, size_t capacity,
                bool take_away, template_generator &gen) {
    variables vars = property_variables();
    std::string buffer(tmpl.size() * 25 + 64, unwritten);
    mesk_text_state s = setup;
    s.buffer = {capacity, buffer.data()};
    std::string taken;
    for (int round = 0;; ++round) {
        // Turns a resumption that never finishes into a test failure instead of a hang.
        if (round > 10000) {
            ADD_FAILURE() << "no end";
            return {};
        }
        const uint64_t written_before = s.written, cursor_before = s.cursor;
        const mesk_text_rc rc = mesk_text(&s, lookup_value, &vars);
        EXPECT_LE(s.written, s.buffer.length);
        EXPECT_EQ(buffer.find_first_not_of(unwritten, s.written), std::string::npos)
            << "bytes written past the output";
        if (rc != MESK_TEXT_INCOMPLETE) return {rc, taken + buffer.substr(0, s.written)};
        // The cursor counts too, since an empty value can be passed without writing a byte.
        const bool progress = s.written != written_before || s.cursor != cursor_before;
        if (take_away) {
            taken += buffer.substr(0, s.written);
            // The taken bytes are overwritten with fill because the next call's check starts from
            // a smaller `written` and would take them for an overrun.
            std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(s.written),
                      unwritten);
            // Only the output position goes back; the cursor stays, so the next piece lands at the
            // start of the buffer.
            s.written = 0;
            if (!progress) ++s.buffer.length;
        } else {
            // Without progress at least one byte is added, so a piece that does not fit gets its
            // room in the end. After progress the growth may be zero, which also tries resuming
            // with the same capacity.
            s.buffer.length += progress ? gen.pick(4) : 1 + gen.pick(4);
            // Keeps the announced length within the real storage.
            s.buffer.length = std::min(s.buffer.length, buffer.size());
        }
    }
}

TEST(TextProperty, ResumingGivesTheSameOutput) {
    const std::pair<std::string_view, std::string_view> delimiters[] = {
        {"[", "]"}, {"{{", "}}"}, {"$", "$"}, {"<%", "%>"}};
    // The fixed seed makes a failing round repeatable.
    template_generator gen(20261220);
    for (int round = 0; round < 3000; ++round) {
        const auto &[open, close] = delimiters[gen.pick(std::size(delimiters))];
        const std::string tmpl = gen.next(open, close);
        SCOPED_TRACE(tmpl);
        mesk_text_state setup{};
        setup.tmpl = {tmpl.size(), tmpl.data()};
        setup.open_delim = str(open);
        setup.close_delim = str(close);
        const outcome whole = at_once(tmpl, setup);
        ASSERT_NE(whole.rc, MESK_TEXT_INCOMPLETE);
        const size_t capacity = gen.pick(12);
        for (bool take_away : {false, true}) {
            SCOPED_TRACE(take_away ? "taking bytes away" : "growing the buffer");
            const outcome pieces = resumed(tmpl, setup, capacity, take_away, gen);
            // A template without substitutions has to report NO_SUBST even with a tiny buffer,
            // rather than stop for room and complete later.
            EXPECT_EQ(pieces.rc, whole.rc);
            EXPECT_EQ(pieces.output, whole.output);
        }
    }
}

} // namespace
