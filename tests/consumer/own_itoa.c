/* A program with an itoa of its own, of another signature, builds against the installed
 * library and links it, statically or not: its own itoa is the one it calls. */
#define MESK_NO_ITOA
#include <mesk.h>

#include <string.h>

char *itoa(int value, char *out);

char *itoa(int value, char *out) {
    out[0] = (char)('0' + value % 10);
    out[1] = '\0';
    return out;
}

int main(void) {
    char mine[2], digits[12];
    if (strcmp(itoa(1234, mine), "4") != 0) return 1;
    if (mesk_itoa(-42, digits, 16) != 3 || strcmp(digits, "-2a") != 0) return 1;
    return 0;
}
