/* Links the installed library and renders the smallest packet. */
#include <mesk.h>

#include <string.h>

int main(void) {
    mesk_packet packet;
    char buffer[2];
    mesk_packet_init(&packet, NULL, 0, NULL, 0, NULL, 0, NULL, 0, 0, MESK_LENGTH_UNDECIDED);
    if (mesk_render(&packet, buffer, sizeof buffer) != MESK_RENDER_OK) return 1;
    return memcmp(buffer, "|\n", 2) == 0 ? 0 : 1;
}
