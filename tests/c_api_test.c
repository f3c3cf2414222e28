/* The public header compiles as C99 and the library links and runs from C. */
#include <mesk.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static mesk_modifier make_modifier(char oper, const char *name, const char *value,
                                   mesk_length_mode flag) {
    mesk_modifier m;
    m.oper = oper;
    m.name.length = strlen(name);
    m.name.data = name;
    m.value.length = strlen(value);
    m.value.data = value;
    m.flag = flag;
    return m;
}

int main(void) {
    static const char expected[] = ":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n";
    mesk_modifier routing = make_modifier(':', "_target", "room", MESK_LENGTH_OMITTED);
    mesk_modifier entity = make_modifier(':', "_nick", "bob", MESK_LENGTH_REQUIRED);
    mesk_packet packet;
    char buffer[64];
    char digits[12];

    mesk_packet_init(&packet, &routing, 1, &entity, 1, "_message", 8, "hello", 5, 0,
                     MESK_LENGTH_UNDECIDED);
    CHECK(packet.length == sizeof expected - 1);
    CHECK(mesk_render(&packet, buffer, sizeof buffer) == MESK_RENDER_OK);
    CHECK(memcmp(buffer, expected, packet.length) == 0);
    CHECK(mesk_render(&packet, buffer, packet.length - 1) == MESK_RENDER_ERR_BUFFER);
    CHECK(mesk_render_modifier(&entity, buffer) == 13);
    CHECK(mesk_memmem(expected, sizeof expected - 1, "\n|\n", 3) == expected + 44);
    CHECK(itoa(-2147483647 - 1, digits, 10) == 11 && strcmp(digits, "-2147483648") == 0);

    if (failures == 0) puts("c api: ok");
    return failures == 0 ? 0 : 1;
}
