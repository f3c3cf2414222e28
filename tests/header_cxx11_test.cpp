// The public header compiles as C++11: this file is built with that standard.
#include <mesk.h>

#include <type_traits>

static_assert(std::is_standard_layout<mesk_packet>::value, "plain C record");
static_assert(std::is_trivially_copyable<mesk_modifier>::value, "plain C record");

int main() {
    const mesk_string s = {3, "abc"};
    return mesk_memmem(s.data, s.length, "c", 1) == s.data + 2 ? 0 : 1;
}
