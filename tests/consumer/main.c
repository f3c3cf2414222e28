/* Links the installed library, renders the smallest packet and reads it back. */
#include <mesk.h>

#include <string.h>

#if MESK_VERSION != MESK_VERSION_MAJOR * 10000 + MESK_VERSION_MINOR * 100 + MESK_VERSION_PATCH
#error "inconsistent version macros"
#endif

int main(void) {
    mesk_packet packet;
    mesk_parse_state state;
    mesk_string name, value;
    char oper;
    char buffer[2], digits[12];
    mesk_packet_init(&packet, NULL, 0, NULL, 0, NULL, 0, NULL, 0, 0, MESK_LENGTH_UNDECIDED);
    if (mesk_render(&packet, buffer, sizeof buffer) != MESK_RENDER_OK) return 1;
    if (memcmp(buffer, "|\n", 2) != 0) return 1;
    mesk_parse_state_init(&state, 0);
    mesk_parse_buffer_set(&state, buffer, sizeof buffer);
    if (mesk_parse(&state, &oper, &name, &value) != MESK_PARSE_PACKET_DONE) return 1;
    /* The unprefixed itoa stays available to callers that use it. */
    if (itoa(-5, digits, 10) != 2 || strcmp(digits, "-5") != 0) return 1;
    return strcmp(mesk_parse_rc_name(MESK_PARSE_ERR_TAB), "MESK_PARSE_ERR_TAB") == 0 ? 0 : 1;
}
