/*
 * mesk.h: reading and writing MESK packets.
 *
 * MESK is a line-oriented text protocol for messaging and presence between entities addressed
 * by "mesk:" uniforms. This library reads and writes its packets and the list, dictionary,
 * index path and update values they carry. It allocates nothing, copies nothing, performs no
 * I/O and keeps no state between calls: every buffer and record belongs to the caller.
 *
 * Sending (two phases):
 *   1. Fill mesk_modifier records for the routing and entity headers.
 *   2. Assemble: mesk_packet_init() or mesk_packet_init_raw() decides the length prefixes and
 *      stores the exact size of the packet in packet.length.
 *   3. Render: provide a buffer of at least packet.length bytes and call mesk_render().
 *   A record changed after assembly is recomputed with mesk_packet_length_set().
 *
 * Receiving (event-driven):
 *   1. Initialise a parser state record and set the bytes at hand as its buffer.
 *   2. Call the parser; each call returns one event and fills the caller's output records
 *      with positions inside the caller's buffer.
 *   3. When it asks for more input, keep the unparsed rest, join it with the new bytes into
 *      one contiguous buffer, set that buffer and call again.
 *
 * Every record field may be read by the caller. Parser records also let the caller set `part`
 * to resume elsewhere. Enumerator values are part of the ABI and never change.
 */
#ifndef MESK_H
#define MESK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(MESK_SHARED)
#if defined(MESK_BUILDING)
#define MESK_API __declspec(dllexport)
#else
#define MESK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define MESK_API __attribute__((visibility("default")))
#else
#define MESK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==========================================================================================
 * Shared types
 * ========================================================================================== */

/* A byte range owned by the caller; never NUL-terminated, never copied or freed. */
typedef struct mesk_string {
    size_t length;
    const char *data;
} mesk_string;

/* Whether a length prefix is written for a value, a key or a packet's content. */
typedef enum mesk_length_mode {
    MESK_LENGTH_UNDECIDED = 0, /* decided by the assembly functions */
    MESK_LENGTH_REQUIRED = 1,  /* written */
    MESK_LENGTH_OMITTED = 2    /* left out */
} mesk_length_mode;

/* ==========================================================================================
 * Packet assembly
 *
 * Records point into the caller's memory, which must stay unchanged until rendering. The
 * computed fields are valid only while no other field changes.
 * ========================================================================================== */

/* One modifier line: glyph, name, optional value length, tab, value, newline. */
typedef struct mesk_modifier {
    mesk_string name;      /* the variable name, without glyph */
    mesk_string value;     /* the value */
    mesk_length_mode flag; /* value length written? UNDECIDED counts as REQUIRED; never decided */
    char oper;             /* the glyph */
} mesk_modifier;

/* A header of `count` consecutive modifiers; `modifiers` may be NULL when `count` is 0. */
typedef struct mesk_header {
    size_t count;
    const mesk_modifier *modifiers;
} mesk_header;

/* A packet to be written. */
typedef struct mesk_packet {
    mesk_header routing; /* routing modifiers, in wire order */
    mesk_header entity;  /* entity modifiers, in wire order */
    mesk_string method;  /* method keyword; empty for none */
    mesk_string body;    /* body; empty for none */
    mesk_string content; /* raw content; when not empty it replaces entity, method, body, stateop */
    size_t routing_length; /* computed: bytes of all routing modifier lines */
    size_t content_length; /* computed: content length (0 for no content) */
    size_t length;         /* computed: bytes of the whole packet as written */
    int32_t stateop;       /* state operation glyph, 0 for none; only its low byte is written */
    mesk_length_mode flag; /* whether the content length is written */
} mesk_packet;

/* Bytes of the modifier's line as written: 2 when the name is empty (the glyph and newline
 * are counted, plus the value length's digits and space when it would be written). */
MESK_API size_t mesk_modifier_length(const mesk_modifier *modifier);

/* Decides whether the packet's content length must be written: MESK_LENGTH_REQUIRED when a
 * reader could not otherwise find where the body ends (or an entity modifier's flag asks for a
 * value length), else MESK_LENGTH_OMITTED. Raw content is not examined. */
MESK_API mesk_length_mode mesk_packet_length_check(const mesk_packet *packet);

/* Computes and stores routing_length, content_length and length; returns length. */
MESK_API size_t mesk_packet_length_set(mesk_packet *packet);

/* Fills `packet` from assembled content: routing and entity modifiers, method, body and the
 * state operation glyph (0 for none). An UNDECIDED flag is decided by mesk_packet_length_check;
 * REQUIRED and OMITTED are kept. Then computes the lengths. The arrays and bytes stay the
 * caller's and must outlive the rendering. */
MESK_API void mesk_packet_init(mesk_packet *packet, const mesk_modifier *routing,
                               size_t routing_count, const mesk_modifier *entity,
                               size_t entity_count, const char *method, size_t method_length,
                               const char *body, size_t body_length, char stateop,
                               mesk_length_mode flag);

/* Fills `packet` from routing modifiers and raw content written as it is. An UNDECIDED flag
 * becomes REQUIRED when the content could end the packet early (it holds "\n|\n", begins with
 * "|\n" or does not end with "\n"), else OMITTED. Then computes the lengths. */
MESK_API void mesk_packet_init_raw(mesk_packet *packet, const mesk_modifier *routing,
                                   size_t routing_count, const char *content, size_t content_length,
                                   mesk_length_mode flag);

/* MESK_SECTION_LIST_DICT_ASSEMBLY */

/* ==========================================================================================
 * Rendering
 * ========================================================================================== */

/* Results of the renderers. */
typedef enum mesk_render_rc {
    MESK_RENDER_OK = 0,          /* written whole */
    MESK_RENDER_ERR_BUFFER = -1, /* buffer shorter than the record's length; nothing written */
    MESK_RENDER_ERR_NAME = -2,   /* a modifier has an empty name */
    MESK_RENDER_ERR_METHOD = -3  /* the body is not empty but the method is */
} mesk_render_rc;

/* Writes the assembled packet into the first packet->length bytes of `buffer`; no NUL is added.
 * The computed fields must be current. On MESK_RENDER_ERR_BUFFER the buffer is untouched; on
 * the other errors it holds a partial, invalid packet. The packet is never changed. */
MESK_API mesk_render_rc mesk_render(const mesk_packet *packet, char *buffer, size_t buffer_length);

/* Writes one modifier line at `buffer`, which holds at least mesk_modifier_length(modifier)
 * bytes; returns the bytes written. A result below 2 means the name is empty (glyph only). */
MESK_API size_t mesk_render_modifier(const mesk_modifier *modifier, char *buffer);

/* MESK_SECTION_LIST_DICT_RENDERING */

/* ==========================================================================================
 * Packet parser
 *
 * Reads packets incrementally from the caller's buffer, one event per call. When the buffer
 * ends inside an element the parser moves its cursor back to the element's start and returns
 * MESK_PARSE_NEED_MORE; the caller then joins mesk_parse_remaining() with new input into one
 * contiguous buffer, sets it with mesk_parse_buffer_set() and calls again. Entity values with
 * an announced length and bodies under a content length are handed out in pieces instead.
 * Every field may be read; a caller may also set `part` to resume in another part.
 * ========================================================================================== */

/* Where in the packet the parser stands. */
typedef enum mesk_part {
    MESK_PART_NEW_PACKET = -1,    /* start of a packet; the next call clears per-packet fields */
    MESK_PART_ROUTING_HEADER = 0, /* a routing modifier, or the first byte after them */
    MESK_PART_LENGTH_LINE = 1,    /* the content-length line */
    MESK_PART_ENTITY_HEADER = 2,  /* state operation, entity modifiers and their value pieces */
    MESK_PART_METHOD_LINE = 3,    /* the method; without a content length also the body */
    MESK_PART_BODY = 4,           /* the body under a content length, or raw content */
    MESK_PART_TERMINATOR = 5      /* the terminator line "|\n" */
} mesk_part;

/* Option bits of a parser record, fixed by mesk_parse_state_init(). */
typedef enum mesk_parse_flag {
    MESK_PARSE_RAW_CONTENT = 1, /* split only the routing header; hand out the content as body */
    MESK_PARSE_UNTERMINATED = 2 /* the end of the buffer (at most one byte left) ends the packet */
} mesk_parse_flag;

/* Results of mesk_parse(): errors are negative, 1 asks for more input, events are 2 to 13. */
typedef enum mesk_parse_rc {
    MESK_PARSE_ERR_END = -8,          /* no terminator line, or a content length that is wrong */
    MESK_PARSE_ERR_METHOD = -7,       /* the method name is not followed by "\n" */
    MESK_PARSE_ERR_NEWLINE = -6,      /* a modifier or state operation line lacks its "\n" */
    MESK_PARSE_ERR_VALUE_LENGTH = -5, /* bad or oversized entity value length */
    MESK_PARSE_ERR_TAB = -4,          /* a modifier name or its length is not followed by "\t" */
    MESK_PARSE_ERR_NAME = -3,         /* empty modifier name, or a bad state operation */
    MESK_PARSE_ERR_LENGTH_LINE = -2,  /* bad or oversized content length */
    MESK_PARSE_ERR_PART = -1,         /* `part` holds no mesk_part value */
    MESK_PARSE_NEED_MORE = 1,         /* the buffer is exhausted */
    MESK_PARSE_ROUTING_MODIFIER = 2,  /* oper, name, value: a routing modifier */
    MESK_PARSE_STATE_QUESTION = 3,    /* oper: the content begins with "?" alone on its line */
    MESK_PARSE_STATE_EQUALS = 4,      /* oper: the content begins with "=" alone on its line */
    MESK_PARSE_ENTITY_FIRST = 5,      /* oper, name, value: first piece of a counted value */
    MESK_PARSE_ENTITY_MORE = 6,       /* value: a further piece, not the last */
    MESK_PARSE_ENTITY_LAST = 7,       /* value: the last piece */
    MESK_PARSE_ENTITY_MODIFIER = 8,   /* oper, name, value: an entity modifier read whole */
    MESK_PARSE_BODY_FIRST = 9,        /* value: first piece of the body; name: as for BODY */
    MESK_PARSE_BODY_MORE = 10,        /* value: a further piece of the body, not the last */
    MESK_PARSE_BODY_LAST = 11,        /* value: the last piece of the body */
    MESK_PARSE_BODY = 12,             /* value: the whole body; name: the method, if read now */
    MESK_PARSE_PACKET_DONE = 13       /* the packet is complete */
} mesk_parse_rc;

/* A parser's position in one input stream; owned by the caller. Offsets are into `buffer`. */
typedef struct mesk_parse_state {
    mesk_string buffer;           /* the caller's bytes; never owned */
    uint64_t cursor;              /* next byte to examine; at most buffer.length */
    uint64_t element_start;       /* where the element being read began; rewind target */
    uint64_t routing_length;      /* routing header read so far, without its last "\n" */
    uint64_t content_length;      /* the number on the content-length line (0 without one) */
    uint64_t content_parsed;      /* content bytes read so far */
    uint64_t value_length;        /* announced length of the value being handed out */
    uint64_t value_parsed;        /* bytes of that value handed out so far */
    int32_t part;                 /* a mesk_part; the caller may set it to resume there */
    uint8_t flags;                /* mesk_parse_flag bits */
    uint8_t content_length_found; /* the content-length line of this packet holds digits */
    uint8_t value_length_found;   /* value_length holds the current value's length */
} mesk_parse_state;

/* Reads the next element and returns one event; mesk_parse_rc says what oper, name and value
 * then hold (strings inside state->buffer, valid while it is unchanged). On NEED_MORE the cursor
 * stands where reading resumes, at the start of an element cut short; on errors, on the fault. */
MESK_API mesk_parse_rc mesk_parse(mesk_parse_state *state, char *oper, mesk_string *name,
                                  mesk_string *value);

/* Clears every field (part MESK_PART_ROUTING_HEADER, no buffer) and stores `flags`. Also the
 * way to start over, in particular after an error. */
MESK_API void mesk_parse_state_init(mesk_parse_state *state, uint8_t flags);

/* Sets the bytes to read next and the cursor to 0; every other field is kept. */
MESK_API void mesk_parse_buffer_set(mesk_parse_state *state, const char *data, size_t length);

/* Returns the unparsed rest of the buffer, from the cursor to its end (possibly empty), which
 * the caller keeps and joins with new input before setting the next buffer. */
MESK_API mesk_string mesk_parse_remaining(const mesk_parse_state *state);

/* MESK_SECTION_VALUE_PARSERS */

/* MESK_SECTION_KEYWORDS */

/* MESK_SECTION_TEMPLATES */

/* MESK_SECTION_UNIFORMS */

/* ==========================================================================================
 * Support routines
 * ========================================================================================== */

/* Returns the first occurrence of the needle in the haystack, or NULL when there is none. An
 * empty needle, an empty haystack or a needle longer than the haystack finds nothing (unlike
 * the C library's memmem, which finds an empty needle at the start). */
MESK_API const char *mesk_memmem(const char *haystack, size_t haystack_length, const char *needle,
                                 size_t needle_length);

/* Writes `value` in `base` (2 to 36; any other base means 10) with lowercase letters and a
 * leading "-" for negative values, followed by a NUL, and returns the number of characters
 * without the NUL. With a NULL buffer it only counts. The buffer holds the count plus one. */
MESK_API int32_t itoa(int32_t value, char *buffer, int32_t base);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define MESK_STATIC_ASSERT static_assert
#else
#define MESK_STATIC_ASSERT _Static_assert
#endif
/* The C API promises 32-bit enumerations and these record layouts (checked in C11 and C++). */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
MESK_STATIC_ASSERT(sizeof(mesk_length_mode) == 4, "enumerations are 32-bit");
MESK_STATIC_ASSERT(sizeof(mesk_render_rc) == 4, "enumerations are 32-bit");
MESK_STATIC_ASSERT(offsetof(mesk_string, data) == sizeof(size_t), "mesk_string layout");
MESK_STATIC_ASSERT(offsetof(mesk_modifier, oper) == 2 * sizeof(mesk_string) + 4,
                   "mesk_modifier layout");
#endif

#endif /* MESK_H */
