/* Reads packets from standard input with the packet parser and prints every modifier, the
 * method and the body as they come. The buffer holds the unparsed rest followed by new input,
 * as the parser asks; long values and bodies arrive in pieces and are printed piece by piece.
 * After asking for more, the parser is called again only once a byte that can end the pending
 * element has come, so the work stays proportional to the input however it is cut. */
#include <mesk.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    static char buffer[65536];
    size_t held = 0;
    mesk_parse_state state;
    mesk_parse_wait wait = {0, 0, MESK_PARSE_WAIT_BYTE};
    mesk_parse_state_init(&state, 0);
    for (;;) {
        size_t got;
        if (held == sizeof buffer) {
            fputs("error: an element longer than the buffer\n", stderr);
            return 1;
        }
        got = fread(buffer + held, 1, sizeof buffer - held, stdin);
        if (got == 0) break;
        held += got;
        if (mesk_parse_wait_find(&wait, buffer, held) == held)
            continue; /* nothing yet that can end the pending element */
        mesk_parse_buffer_set(&state, buffer, held);
        for (;;) {
            char oper = 0;
            mesk_string name = {0, NULL}, value = {0, NULL};
            const mesk_parse_rc rc = mesk_parse(&state, &oper, &name, &value);
            if (rc < 0) {
                fprintf(stderr, "error %s\n", mesk_parse_rc_name(rc));
                return 1;
            }
            if (rc == MESK_PARSE_NEED_MORE) {
                wait = mesk_parse_waiting(&state);
                break;
            }
            if (rc == MESK_PARSE_ROUTING_MODIFIER || rc == MESK_PARSE_ENTITY_MODIFIER ||
                rc == MESK_PARSE_ENTITY_FIRST)
                printf("%c%.*s = ", oper, (int)name.length, name.data);
            if (name.data != NULL && rc >= MESK_PARSE_BODY_FIRST && rc <= MESK_PARSE_BODY)
                printf("%.*s: ", (int)name.length, name.data);
            if (value.data != NULL) fwrite(value.data, 1, value.length, stdout);
            if (rc != MESK_PARSE_ENTITY_FIRST && rc != MESK_PARSE_ENTITY_MORE &&
                rc != MESK_PARSE_BODY_FIRST && rc != MESK_PARSE_BODY_MORE)
                putchar('\n');
        }
        {
            const mesk_string rest = mesk_parse_remaining(&state);
            memmove(buffer, rest.data, rest.length);
            held = rest.length;
        }
    }
    if (held != 0 || !(state.part == MESK_PART_NEW_PACKET ||
                       (state.part == MESK_PART_ROUTING_HEADER && state.routing_length == 0))) {
        fputs("error: input ends inside a packet\n", stderr);
        return 1;
    }
    return 0;
}
