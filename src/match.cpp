// Keyword lookup in keyword tables, and the inheritance and part-wise matching tests.
#include "mesk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(mesk_inherits_rc) == 4, "enumerations are 32-bit");
static_assert(sizeof(mesk_matches_rc) == 4, "enumerations are 32-bit");
static_assert(offsetof(mesk_map_entry, value) == sizeof(mesk_string), "mesk_map_entry layout");

namespace {

[[nodiscard]] bool is_keyword(const char *bytes, uint64_t length) noexcept {
    return length != 0 && bytes[0] == '_';
}

// Equality as strncmp sees it over n bytes: a zero byte in both ends the comparison.
[[nodiscard]] bool same_prefix(const char *a, const char *b, uint64_t n) noexcept {
    for (uint64_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

// The parts of a keyword: the runs after its leading "_", each ended by the next "_" or the
// end. A trailing "_" begins no part, and a zero byte where a part would begin ends the
// keyword. Nothing beyond the keyword's length is read.
class parts {
  public:
    parts(const char *bytes, uint64_t length) noexcept : bytes_(bytes), length_(length) {}

    // Moves to the next part; false when there is none.
    [[nodiscard]] bool next() noexcept {
        if (next_ >= length_ || bytes_[next_] == '\0') return false;
        begin_ = next_;
        const auto *bar = static_cast<const char *>(
            std::memchr(bytes_ + begin_, '_', static_cast<size_t>(length_ - begin_)));
        end_ = bar == nullptr ? length_ : static_cast<uint64_t>(bar - bytes_);
        next_ = bar == nullptr ? length_ : end_ + 1;
        return true;
    }

    [[nodiscard]] bool same_as(const parts &other) const noexcept {
        const uint64_t size = end_ - begin_;
        return size == other.end_ - other.begin_ &&
               (size == 0 || std::memcmp(bytes_ + begin_, other.bytes_ + other.begin_, size) == 0);
    }

  private:
    const char *bytes_;
    uint64_t length_;
    uint64_t next_ = 1; // the leading "_" opens the first part
    uint64_t begin_ = 0;
    uint64_t end_ = 0;
};

} // namespace

extern "C" {

int64_t mesk_map_lookup(const mesk_map_entry *table, uint64_t rows, const char *keyword,
                        uint64_t length, int inherit) {
    if (length < 2 || keyword[0] != '_') return 0;
    // The index is as wide as the row count, so no count can make the scan wrap around.
    for (uint64_t i = 0; i < rows; ++i) {
        const mesk_map_entry &row = table[i];
        const uint64_t key_length = row.key.length;
        const bool candidate =
            key_length == length || (inherit && key_length < length && keyword[key_length] == '_');
        if (!candidate) continue;
        uint64_t at = 0;
        while (at < key_length && row.key.data[at] == keyword[at])
            ++at;
        if (at == key_length) return row.value;
        // Rows of one length ascend, so in exact mode a smaller keyword byte means no later row
        // holds the keyword. Inheritance lookups go on, so that a keyword of an unlisted
        // sub-family still reaches its family row.
        if (!inherit &&
            static_cast<signed char>(keyword[at]) < static_cast<signed char>(row.key.data[at]))
            return 0;
    }
    return 0;
}

mesk_inherits_rc mesk_inherits(const char *family, uint64_t family_length, const char *keyword,
                               uint64_t length) {
    if (!is_keyword(family, family_length) || !is_keyword(keyword, length))
        return MESK_INHERITS_INVALID;
    if (family_length > length) return MESK_INHERITS_LONGER;
    if (!same_prefix(family, keyword, family_length)) return MESK_INHERITS_NO;
    if (length > family_length && keyword[family_length] != '_') return MESK_INHERITS_NO_BOUNDARY;
    return MESK_INHERITS_YES;
}

mesk_matches_rc mesk_matches(const char *pattern, uint64_t pattern_length, const char *keyword,
                             uint64_t length) {
    if (!is_keyword(pattern, pattern_length) || !is_keyword(keyword, length))
        return MESK_MATCHES_INVALID;
    if (pattern_length > length) return MESK_MATCHES_LONGER;
    if (pattern_length == length)
        return same_prefix(pattern, keyword, length) ? MESK_MATCHES_YES : MESK_MATCHES_UNEQUAL;

    parts wanted(pattern, pattern_length);
    parts candidates(keyword, length);
    while (wanted.next()) {
        do {
            if (!candidates.next()) return MESK_MATCHES_NO;
        } while (!wanted.same_as(candidates));
    }
    return MESK_MATCHES_YES;
}

} // extern "C"
