/* Runs the README's C snippets: hello_packet() gives the packet its comment shows, and
 * receive() reads it back, reports a stream cut inside a packet and a malformed one. */
#include <mesk.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

char *hello_packet(size_t *length);
int receive(FILE *in);

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

/* receive() on the first `length` bytes of `bytes`. */
static int receive_bytes(const char *bytes, size_t length) {
    FILE *in = tmpfile();
    int rc;
    if (in == NULL || fwrite(bytes, 1, length, in) != length) {
        perror("tmpfile");
        exit(2);
    }
    rewind(in);
    rc = receive(in);
    fclose(in);
    return rc;
}

int main(void) {
    static const char expected[] = ":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n";
    const size_t whole = sizeof expected - 1;
    size_t length = 0, cut;
    char *packet = hello_packet(&length);
    char stream[2 * sizeof expected];

    check(packet != NULL && length == whole && memcmp(packet, expected, whole) == 0,
          "hello_packet() writes the packet its comment shows");
    free(packet);

    memcpy(stream, expected, whole);
    memcpy(stream + whole, expected, whole);
    check(receive_bytes(stream, 0) == 0, "empty input ends cleanly");
    check(receive_bytes(stream, whole) == 0, "one packet ends cleanly");
    check(receive_bytes(stream, 2 * whole) == 0, "two packets end cleanly");
    /* Cut anywhere inside the second packet, the body and the terminator line included. */
    for (cut = whole + 1; cut < 2 * whole; ++cut)
        check(receive_bytes(stream, cut) == MESK_PARSE_NEED_MORE, "a cut packet is reported");
    check(receive_bytes(":_x v\n|\n", 8) == MESK_PARSE_ERR_TAB, "malformed input gives its code");

    if (failures != 0) return 1;
    puts("README snippets: ok");
    return 0;
}
