// Template substitution into a caller buffer, resumable when the buffer is full.
#include "mesk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(mesk_text_rc) == 4, "enumerations are 32-bit");
static_assert(offsetof(mesk_text_state, tmpl) == 16 &&
                  offsetof(mesk_text_state, buffer) == 16 + sizeof(mesk_string) &&
                  offsetof(mesk_text_state, close_delim) == 16 + 3 * sizeof(mesk_string),
              "mesk_text_state layout");
static_assert(sizeof(mesk_text_buffer) == sizeof(mesk_string), "mesk_text_buffer layout");

namespace {

class output {
  public:
    explicit output(mesk_text_state &state) noexcept : state_(state) {}

    // Appends the bytes when they fit in the capacity; false, writing nothing, when not. The
    // room is computed without a sum, so no `written` can wrap past the capacity.
    [[nodiscard]] bool append(const char *bytes, size_t length) noexcept {
        const uint64_t capacity = state_.buffer.length;
        if (state_.written > capacity || length > capacity - state_.written) return false;
        if (length != 0) std::memcpy(state_.buffer.data + state_.written, bytes, length);
        state_.written += length;
        return true;
    }

  private:
    mesk_text_state &state_;
};

// Offset of the first occurrence of the delimiter in the template at or after `from`; the
// template's length when there is none.
[[nodiscard]] size_t find(const mesk_string &tmpl, size_t from, const mesk_string &delim) noexcept {
    const char *hit = mesk_memmem(tmpl.data + from, tmpl.length - from, delim.data, delim.length);
    return hit == nullptr ? tmpl.length : static_cast<size_t>(hit - tmpl.data);
}

} // namespace

extern "C" mesk_text_rc mesk_text(mesk_text_state *state, mesk_text_callback callback,
                                  void *context) {
    mesk_text_state &s = *state;
    const mesk_string &tmpl = s.tmpl;
    output out(s);
    // A cursor past the end has nothing left to write.
    size_t cursor = s.cursor < tmpl.length ? static_cast<size_t>(s.cursor) : tmpl.length;
    size_t start = cursor; // first template byte not yet written
    const bool fresh = s.cursor == 0;
    bool substituted = false;

    const auto stop = [&](size_t resume_at) {
        s.cursor = resume_at;
        return MESK_TEXT_INCOMPLETE;
    };

    while (cursor < tmpl.length) {
        const size_t open = find(tmpl, cursor, s.open_delim);
        if (open == tmpl.length) break;
        const size_t name = open + s.open_delim.length;
        cursor = name;
        if (cursor >= tmpl.length) break;
        const size_t close = find(tmpl, cursor, s.close_delim);
        if (close == tmpl.length) break;
        cursor = close + s.close_delim.length;
        if (close == name) continue; // an empty name is never substituted

        mesk_string value{0, nullptr};
        if (callback(context, tmpl.data + name, close - name, &value) < 0) continue;
        // The literal text before the placeholder, then the value; each piece whole or not at
        // all, so that the next call resumes at the first byte not yet written.
        if (!out.append(tmpl.data + start, open - start)) return stop(start);
        if (!out.append(value.data, value.length)) return stop(open);
        substituted = true;
        start = cursor;
    }
    // Nothing was written, so the cursor stays at 0 and the template stands as it is.
    if (fresh && !substituted) return MESK_TEXT_NO_SUBST;
    if (!out.append(tmpl.data + start, tmpl.length - start)) return stop(start);
    s.cursor = tmpl.length;
    return MESK_TEXT_COMPLETE;
}
