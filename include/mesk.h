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

/* MESK_SECTION_PACKET_PARSER */

/* MESK_SECTION_VALUE_PARSERS */

/* MESK_SECTION_KEYWORDS */

/* MESK_SECTION_TEMPLATES */

/* ==========================================================================================
 * Uniforms
 *
 * A uniform such as "mesk://example:99d/~alice#news" names a host, optionally a port and a
 * transport letter, a resource on that host and a channel of that resource. The parser checks
 * it in one pass and records every part as a position inside the caller's text.
 * ========================================================================================== */

/* Kinds of scheme. */
typedef enum mesk_scheme {
    MESK_SCHEME_MESK = 0 /* "mesk", in any case; also the success result of the parser */
} mesk_scheme;

/* Failures of mesk_uniform_parse, each naming the first part found wrong from the left. */
typedef enum mesk_uniform_rc {
    MESK_UNIFORM_BAD_SCHEME = -1,    /* not "mesk" in any case before the first ":", or no ":" */
    MESK_UNIFORM_BAD_HOST = -2,      /* empty host, or a byte that cannot stand in one */
    MESK_UNIFORM_BAD_PORT = -3,      /* after the host's ":" neither a digit, "-" nor "g" */
    MESK_UNIFORM_BAD_TRANSPORT = -4, /* a second or misplaced transport letter, or a stray byte */
    MESK_UNIFORM_BAD_RESOURCE = -5,  /* a resource byte outside the resource set and not "#" */
    MESK_UNIFORM_BAD_CHANNEL = -6,   /* a channel byte outside the resource set ("#" included) */
    MESK_UNIFORM_BAD_SLASHES = -7    /* the two bytes after the scheme's ":" are not "//" */
} mesk_uniform_rc;

/* A parsed uniform: every part points into the caller's text and is empty (length 0) when the
 * uniform does not contain it. The derived parts after `whole` span several parts. */
typedef struct mesk_uniform {
    uint8_t parsed;             /* 1 after a successful parse, else 0 */
    mesk_scheme scheme_type;    /* the scheme's kind */
    mesk_string scheme;         /* the bytes before the first ":", case kept */
    mesk_string host;           /* the host */
    mesk_string port;           /* the port without its ":"; may begin with "-" */
    mesk_string transport;      /* the transport letter ("c", "d", "s" or "g"), or empty */
    mesk_string resource;       /* after the resource's "/" up to "#" or the end */
    mesk_string channel;        /* after the "#" */
    mesk_string whole;          /* the whole text as passed in */
    mesk_string rest;           /* from the host to the end */
    mesk_string address;        /* host, and ":", port and transport when either is present */
    mesk_string base;           /* scheme, ":", "//" and address */
    mesk_string location;       /* base, and the resource's "/" and resource when present */
    mesk_string scheme_slashes; /* the slashes after the scheme's ":" as far as they were read */
    mesk_string resource_slash; /* the "/" that opens the resource, when present */
    mesk_string path;           /* from the resource's "/" to the end, channel included */
    mesk_string resource_name;  /* the resource without its first byte ("alice" for "~alice") */
} mesk_uniform;

/* Checks the `length` bytes at `text` (no terminator needed) as a uniform and fills `uniform`.
 * Returns MESK_SCHEME_MESK (0) with `parsed` set to 1, or a negative mesk_uniform_rc with
 * `parsed` 0; the record then holds the parts read before the error. The text stays the
 * caller's and must stay unchanged while the record is used. */
MESK_API int32_t mesk_uniform_parse(mesk_uniform *uniform, const char *text, uint64_t length);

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
