// Byte-string search.
#include "mesk.h"

#include <cstring>

// Finds the first match by letting memchr jump to each candidate first byte and memcmp confirm the
// rest, returning a pointer into the haystack or null.
extern "C" const char *mesk_memmem(const char *haystack, size_t haystack_length, const char *needle,
                                   size_t needle_length) {
    // An empty needle matches nothing, and the length test keeps the subtraction below from
    // wrapping.
    if (haystack_length == 0 || needle_length == 0 || haystack_length < needle_length)
        return nullptr;
    if (needle_length == 1)
        return static_cast<const char *>(std::memchr(haystack, needle[0], haystack_length));

    // Candidates are the positions of the needle's first byte up to the last possible start.
    const char *p = haystack;
    const char *last = haystack + (haystack_length - needle_length);
    while (p <= last) {
        // `last` is itself a valid start, hence the + 1: lengths 5 and 2 give 4 bytes to scan.
        const auto *hit =
            static_cast<const char *>(std::memchr(p, needle[0], static_cast<size_t>(last - p) + 1));
        if (hit == nullptr) return nullptr;
        if (std::memcmp(hit + 1, needle + 1, needle_length - 1) == 0) return hit;
        // Advancing one byte keeps overlapping candidates: "aab" in "aaab" fails at 0, matches at
        // 1.
        p = hit + 1;
    }
    return nullptr;
}
