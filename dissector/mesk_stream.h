/*
 * mesk_stream.h: the dissector's reading of one direction of a MESK conversation, without
 * Wireshark.
 *
 * The plugin hands the bytes it has from a packet's start on to mesk_stream_read(), which runs
 * the library's parser over them and says whether they hold a whole packet (and how long it
 * is), end inside one (and, where the parser can tell, how many more bytes it needs at least)
 * or hold a fault (the library's code and where it is). For a whole packet it calls a visitor
 * once per item, in wire order, with offsets from the packet's start, which the plugin turns
 * into tree items. Everything here reads only the bytes it is given and allocates nothing.
 */
#ifndef MESK_STREAM_H
#define MESK_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include <mesk.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What an item is. */
typedef enum mesk_stream_kind {
    MESK_STREAM_ROUTING = 1,        /* a routing modifier line */
    MESK_STREAM_CONTENT_LENGTH = 2, /* the digits of the content-length line; `number` */
    MESK_STREAM_STATE = 3,          /* the state operation glyph */
    MESK_STREAM_ENTITY = 4,         /* an entity modifier, its value whole */
    MESK_STREAM_METHOD = 5,         /* the method keyword (`name`) */
    MESK_STREAM_BODY = 6            /* the body (`value`), whole; absent for an empty body */
} mesk_stream_kind;

/* A span of the packet: offset from its first byte and length, always inside the packet. */
typedef struct mesk_stream_span {
    size_t offset;
    size_t length;
} mesk_stream_span;

/* One item of a packet. `whole` covers the item's line (or lines, for an entity value with a
 * length); name and value are set as `kind` says, glyph for modifiers and the state line. */
typedef struct mesk_stream_item {
    int kind; /* a mesk_stream_kind */
    char glyph;
    mesk_stream_span whole;
    mesk_stream_span name;
    mesk_stream_span value;
    uint64_t number;
} mesk_stream_item;

typedef void (*mesk_stream_visitor)(void *context, const mesk_stream_item *item);

/* What the bytes from a packet's start hold. */
typedef enum mesk_stream_status {
    MESK_STREAM_PACKET = 1,    /* a whole packet of `length` bytes */
    MESK_STREAM_NEED_MORE = 2, /* the bytes end inside a packet; at least `needed` more are
                                  wanted (0 when the parser cannot tell) */
    MESK_STREAM_FAULT = 3      /* the parser failed with `code` at byte `offset` */
} mesk_stream_status;

typedef struct mesk_stream_result {
    int status;    /* a mesk_stream_status */
    int32_t code;  /* FAULT: the mesk_parse_rc; NEED_MORE: the mesk_part it stopped in */
    size_t length; /* PACKET: the packet's bytes */
    size_t needed; /* NEED_MORE: the bytes still missing, at most SIZE_MAX: exact in a body
                      under a content length (a packet whose content ends in "\n|" ends one
                      byte sooner), else a lower bound */
    size_t offset; /* FAULT: the offset of the faulty byte from the packet's start */
} mesk_stream_result;

/* Reads the packet that begins at data[0], calling `visit` (which may be NULL) for its items
 * as they are read; a caller that wants items only of whole packets calls again with the
 * packet's bytes once it has them. Reads data[0 .. length) only. */
void mesk_stream_read(const char *data, size_t length, mesk_stream_visitor visit, void *context,
                      mesk_stream_result *result);

/* Whether `data` (the first bytes of a stream) looks like MESK: the parser reads a routing
 * modifier first, and a terminator line ("|" alone) follows somewhere in `data`. */
int mesk_stream_looks_like(const char *data, size_t length);

/* The message text of a method's template (`method_id` as mesk_method gives it), its
 * placeholders filled with the value of the first entity modifier of the name, else of the
 * first routing modifier of that name; `items` are the packet's items as the visitor got
 * them, `packet` its bytes. Returns 1 with the text in out[0 .. *written) (at most `capacity`
 * bytes), 0 when the method has no template, -1 when the text does not fit, with *written
 * set to a capacity that does. */
int mesk_stream_template(int method_id, const char *packet, const mesk_stream_item *items,
                         size_t count, char *out, size_t capacity, size_t *written);

#ifdef __cplusplus
}
#endif

#endif
