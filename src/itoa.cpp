// Integer formatting in bases 2 to 36.
#include "mesk.h"

#include <algorithm>

namespace {

// Index 35 + r holds the digit for the magnitude of r, for r from -35 to 35, so a negative
// remainder needs no negation (which would overflow for the most negative value).
constexpr char digit_table[] =
    "zyxwvutsrqponmlkjihgfedcba9876543210123456789abcdefghijklmnopqrstuvwxyz";
static_assert(sizeof digit_table == 72 && digit_table[35] == '0');

} // namespace

extern "C" int32_t mesk_itoa(int32_t value, char *buffer, int32_t base) {
    if (base < 2 || base > 36) base = 10;
    int32_t count = 0;
    int32_t v = value;
    do {
        const int32_t q = v / base;
        const int32_t r = v % base;
        if (buffer != nullptr) buffer[count] = digit_table[35 + r];
        ++count;
        v = q;
    } while (v != 0);
    if (value < 0) {
        if (buffer != nullptr) buffer[count] = '-';
        ++count;
    }
    if (buffer != nullptr) {
        buffer[count] = '\0';
        std::reverse(buffer, buffer + count);
    }
    return count;
}

// The unprefixed name stays exported for callers that use it. A program that defines its own
// itoa (often with another signature) must win at link time, static library or shared, so the
// definition is weak where the toolchain has weak symbols.
#if defined(__GNUC__) || defined(__clang__)
extern "C" __attribute__((weak)) int32_t itoa(int32_t value, char *buffer, int32_t base) {
    return mesk_itoa(value, buffer, base);
}
#else
extern "C" int32_t itoa(int32_t value, char *buffer, int32_t base) {
    return mesk_itoa(value, buffer, base);
}
#endif
