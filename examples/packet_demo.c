/* Assembles a small packet, renders it and prints its bytes with the computed lengths. */
#include <mesk.h>

#include <stdio.h>
#include <string.h>

/* Borrows the text without copying it, so the result is valid only as long as the text is; the
   literals passed here last for the whole run. The length leaves out the terminating NUL: "room"
   gives 4. */
static mesk_string str(const char *text) {
    mesk_string s;
    s.length = strlen(text);
    s.data = text;
    return s;
}

/* Goes by length, not by a terminating NUL. A newline prints as a visible \n and then a real line
   break, so the packet's own lines stay apart. */
static void print_escaped(const char *bytes, size_t length) {
    size_t i;
    for (i = 0; i < length; ++i) {
        if (bytes[i] == '\n')
            fputs("\\n\n", stdout);
        else if (bytes[i] == '\t')
            fputs("\\t", stdout);
        else
            putchar(bytes[i]);
    }
}

int main(void) {
    mesk_modifier routing[1];
    mesk_modifier entity[1];
    mesk_packet packet;
    char buffer[64];
    mesk_render_rc rc;

    routing[0].oper = ':';
    routing[0].name = str("_target");
    routing[0].value = str("room");
    routing[0].flag = MESK_LENGTH_OMITTED; /* routing values never carry a length */

    entity[0].oper = ':';
    entity[0].name = str("_nick");
    entity[0].value = str("bob");
    entity[0].flag = MESK_LENGTH_REQUIRED;

    /* The 8 and 5 are the byte counts of "_message" and "hello"; change them along with the
       literals. */
    mesk_packet_init(&packet, routing, 1, entity, 1, "_message", 8, "hello", 5, 0,
                     MESK_LENGTH_UNDECIDED);
    /* The length is already computed before rendering, so a packet over 64 bytes ends the program
       here. */
    if (packet.length > sizeof buffer) return 1;
    rc = mesk_render(&packet, buffer, sizeof buffer);
    if (rc != MESK_RENDER_OK) {
        fprintf(stderr, "render failed: %d\n", (int)rc);
        return 1;
    }

    printf("routing_length %zu, content_length %zu, length %zu, content length %s\n",
           packet.routing_length, packet.content_length, packet.length,
           packet.flag == MESK_LENGTH_OMITTED ? "omitted" : "written");
    print_escaped(buffer, packet.length);
    return 0;
}
