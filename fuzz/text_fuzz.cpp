// Template substitution: template, delimiters, variable values, buffer capacity and the way
// the caller makes room all come from the input. One call with just enough room gives what a
// plain reading of the placeholder rules gives, one byte less never completes, and a
// substitution resumed through a small buffer (grown, or emptied by the caller each time) ends
// with the same bytes. After every call nothing outside the output buffer, or in it before
// `written` or past the new `written`, has changed; every resumption point is one where the
// output so far is exactly the output for the template up to the cursor; the callback is
// asked only for names that stand between the delimiters, in template order, and a value is
// never read after the next callback.
//
// Input layout: the capacity, the starting offset `written`, the way of making room (bit 0:
// grow the buffer, else take the bytes away; the rest: the growth step), the opening and the
// closing delimiter (a length byte modulo 5, then the bytes), the number of values (modulo 8)
// and each value (a length byte and its bytes), then the template.
#include "support/check.hpp"
#include "support/fuzz_input.hpp"

#include <map>
#include <optional>
#include <string>

using namespace mesk_test;

namespace {

constexpr char fill = '\xa5'; // bytes the library must not touch
constexpr size_t guard = 16;  // fill bytes on each side of a resumed run's buffer

struct variables {
    std::vector<std::string_view> values;

    static std::uint64_t hash(std::string_view name) {
        std::uint64_t h = 1469598103934665603u;
        for (const char c : name)
            h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211u;
        return h;
    }

    // The same name always gives the same answer; some names have no value.
    std::optional<std::string_view> value(std::string_view name) const {
        const std::uint64_t h = hash(name);
        const size_t pick = h % (values.size() + 1);
        if (pick == values.size()) return std::nullopt;
        return values[pick];
    }
};

// What the callback sees: the template and delimiters, to check the names it is asked for,
// and a scratch buffer that holds the value given and is overwritten at the next callback.
struct callback_context {
    const variables &vars;
    std::string_view tmpl;
    std::string_view open, close;
    exact_buffer scratch;
    std::optional<size_t> last_name; // offset of the previous name asked for in this call

    void scramble() {
        if (scratch.size() != 0) std::memset(scratch.data(), fill, scratch.size());
    }
};

int lookup(void *context, const char *name, std::uint64_t length, mesk_string *value) {
    callback_context &c = *static_cast<callback_context *>(context);
    MESK_CHECK(length != 0 && inside(name, length, c.tmpl.data(), c.tmpl.size()));
    const size_t at = static_cast<size_t>(name - c.tmpl.data());
    // The name follows an opening delimiter and is closed by the first closing one after it.
    MESK_CHECK(at >= c.open.size() && c.tmpl.substr(at - c.open.size(), c.open.size()) == c.open);
    MESK_CHECK(c.tmpl.substr(at + length, c.close.size()) == c.close);
    MESK_CHECK(c.tmpl.substr(at, length + c.close.size() - 1).find(c.close) == std::string::npos);
    MESK_CHECK(!c.last_name || *c.last_name < at);
    c.last_name = at;

    c.scramble(); // an earlier value must have been copied by now
    const std::string_view key(name, static_cast<size_t>(length));
    const std::optional<std::string_view> v = c.vars.value(key);
    if (!v) return -1 - static_cast<int>(variables::hash(key) & 7);
    if (!v->empty()) std::memcpy(c.scratch.data(), v->data(), v->size());
    // An empty value may come without bytes at all.
    const bool no_bytes = v->empty() && (variables::hash(key) & 16);
    *value = {v->size(), no_bytes ? nullptr : c.scratch.data()};
    return static_cast<int>(variables::hash(key) >> 8 & 3);
}

// The placeholder rules read plainly: the output, and for every point where a call may stop,
// the template offset and the output length there.
struct expectation {
    mesk_text_rc rc = MESK_TEXT_NO_SUBST;
    std::string output;
    std::map<std::uint64_t, size_t> resume_points;
};

expectation expected(std::string_view tmpl, std::string_view open, std::string_view close,
                     const variables &vars) {
    expectation e;
    e.resume_points[0] = 0;
    if (open.empty() || close.empty()) return e;
    size_t cursor = 0, start = 0;
    bool substituted = false;
    while (cursor < tmpl.size()) {
        const size_t p = tmpl.find(open, cursor);
        if (p == std::string_view::npos) break;
        cursor = p + open.size();
        if (cursor >= tmpl.size()) break;
        const size_t q = tmpl.find(close, cursor);
        if (q == std::string_view::npos) break;
        cursor = q + close.size();
        if (q == p + open.size()) continue;
        const std::optional<std::string_view> v =
            vars.value(tmpl.substr(p + open.size(), q - p - open.size()));
        if (!v) continue;
        e.output += tmpl.substr(start, p - start);
        e.resume_points[p] = e.output.size();
        e.output += *v;
        e.resume_points[cursor] = e.output.size();
        start = cursor;
        substituted = true;
    }
    if (!substituted) return e;
    e.output += tmpl.substr(start);
    e.rc = MESK_TEXT_COMPLETE;
    return e;
}

mesk_text_state fresh_state(std::string_view tmpl, std::string_view open, std::string_view close,
                            char *buffer, size_t capacity, std::uint64_t written) {
    mesk_text_state s{};
    s.tmpl = {tmpl.size(), tmpl.data()};
    s.buffer = {capacity, buffer};
    s.open_delim = {open.size(), open.data()};
    s.close_delim = {close.size(), close.data()};
    s.written = written;
    return s;
}

mesk_text_rc call(mesk_text_state &state, callback_context &c) {
    c.last_name.reset();
    const mesk_text_rc rc = mesk_text(&state, lookup, &c);
    c.scramble();
    MESK_CHECK(rc == MESK_TEXT_NO_SUBST || rc == MESK_TEXT_COMPLETE || rc == MESK_TEXT_INCOMPLETE);
    MESK_CHECK(state.cursor <= c.tmpl.size());
    return rc;
}

// One call with exactly the room the output needs after `written` bytes of the caller's, and
// one with a byte less.
void check_one_call(std::string_view tmpl, std::string_view open, std::string_view close,
                    callback_context &c, const expectation &e, size_t written) {
    const size_t needed = written + (e.rc == MESK_TEXT_COMPLETE ? e.output.size() : 0);
    exact_buffer buffer(needed, fill);
    mesk_text_state s = fresh_state(tmpl, open, close, buffer.data(), needed, written);
    MESK_CHECK(call(s, c) == e.rc);
    if (e.rc == MESK_TEXT_NO_SUBST) {
        MESK_CHECK(s.written == written && s.cursor == 0);
        MESK_CHECK(buffer.view() == std::string(needed, fill));
        return;
    }
    MESK_CHECK(s.written == needed && s.cursor == tmpl.size());
    MESK_CHECK(buffer.view().substr(0, written) == std::string(written, fill));
    MESK_CHECK(buffer.view().substr(written) == e.output);

    if (e.output.empty()) return;
    exact_buffer short_buffer(needed - 1, fill);
    s = fresh_state(tmpl, open, close, short_buffer.data(), needed - 1, written);
    MESK_CHECK(call(s, c) == MESK_TEXT_INCOMPLETE);
}

// The caller's buffer for a resumed run: `capacity` bytes between fill guards.
class guarded_output {
  public:
    explicit guarded_output(size_t capacity)
        : bytes_(guard + capacity + guard, fill), capacity_(capacity) {}

    char *data() { return bytes_.data() + guard; }
    size_t capacity() const { return capacity_; }
    std::string_view view(size_t from, size_t to) const {
        return bytes_.view().substr(guard + from, to - from);
    }
    // Only [from, to) may differ from `before`, the view of the whole buffer before the call.
    void check_only_changed(std::string_view before, size_t from, size_t to) const {
        const std::string_view now = bytes_.view();
        MESK_CHECK(now.substr(0, guard + from) == before.substr(0, guard + from));
        MESK_CHECK(now.substr(guard + to) == before.substr(guard + to));
    }
    std::string snapshot() const { return std::string(bytes_.view()); }

  private:
    exact_buffer bytes_;
    size_t capacity_;
};

void check_resumed(std::string_view tmpl, std::string_view open, std::string_view close,
                   callback_context &c, const expectation &e, size_t capacity, size_t written,
                   bool grow, size_t step) {
    auto buffer = std::make_unique<guarded_output>(capacity);
    for (size_t i = 0; i < written && i < capacity; ++i)
        buffer->data()[i] = static_cast<char>('a' + i); // the caller's own bytes
    mesk_text_state s = fresh_state(tmpl, open, close, buffer->data(), capacity, written);
    std::string output;           // taken away by the caller so far
    size_t output_from = written; // where this buffer's output begins
    const size_t limit = 4 * (tmpl.size() + e.output.size()) + 64;
    for (size_t calls = 0;; ++calls) {
        MESK_CHECK(calls < limit);
        const std::string before = buffer->snapshot();
        const std::uint64_t written_before = s.written;
        const mesk_text_rc rc = call(s, c);
        MESK_CHECK(s.written >= written_before);
        if (written_before > buffer->capacity()) MESK_CHECK(s.written == written_before);
        MESK_CHECK(s.written <= std::max<std::uint64_t>(written_before, buffer->capacity()));
        const size_t end =
            static_cast<size_t>(std::min<std::uint64_t>(s.written, buffer->capacity()));
        buffer->check_only_changed(before, std::min<size_t>(written_before, end), end);
        if (rc == MESK_TEXT_NO_SUBST) {
            MESK_CHECK(calls == 0 && e.rc == MESK_TEXT_NO_SUBST && s.written == written_before);
            return;
        }
        if (output_from < end) {
            output += buffer->view(output_from, end);
            output_from = end;
        }
        if (rc == MESK_TEXT_COMPLETE) break;

        // The output so far is the output of the template up to the cursor.
        const auto point = e.resume_points.find(s.cursor);
        MESK_CHECK(point != e.resume_points.end() && point->second == output.size());
        const bool progress = s.written != written_before;
        if (grow || !progress) {
            const size_t wider = buffer->capacity() + step + buffer->capacity() / 4;
            auto next = std::make_unique<guarded_output>(wider);
            const size_t keep =
                static_cast<size_t>(std::min<std::uint64_t>(s.written, buffer->capacity()));
            if (keep != 0) std::memcpy(next->data(), buffer->data(), keep);
            buffer = std::move(next);
            s.buffer = {wider, buffer->data()};
        } else {
            s.written = 0; // the caller took the bytes away
            output_from = 0;
        }
    }
    MESK_CHECK(e.rc == MESK_TEXT_COMPLETE && s.cursor == tmpl.size());
    MESK_CHECK(output == e.output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    byte_reader in(data, size);
    const size_t capacity = in.byte() % 128;
    const size_t written = in.byte() % 8;
    const std::uint8_t room = in.byte();
    const exact_buffer open(in.bytes(in.below(5)));
    const exact_buffer close(in.bytes(in.below(5)));
    variables vars;
    const size_t count = in.below(8);
    size_t longest = 1;
    for (size_t i = 0; i < count; ++i) {
        vars.values.push_back(in.string());
        longest = std::max(longest, vars.values.back().size());
    }
    const exact_buffer tmpl(in.rest());

    callback_context c{vars, tmpl.view(), open.view(), close.view(), exact_buffer(longest), {}};
    const expectation e = expected(tmpl.view(), open.view(), close.view(), vars);
    check_one_call(tmpl.view(), open.view(), close.view(), c, e, written);
    check_resumed(tmpl.view(), open.view(), close.view(), c, e, capacity, written, room & 1,
                  1 + (room >> 1) % 32);
    return 0;
}
