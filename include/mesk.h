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
 * to resume elsewhere. Enumerator values are part of the ABI and never change; each result code
 * has a name and a one-line reason (mesk_parse_rc_name, mesk_parse_rc_reason and so on), and
 * parser parts, packet-check places and fields and error sources have names and descriptions.
 *
 * Threads: the library starts no threads, locks nothing and keeps no state of its own. A call
 * touches only the records and buffers passed to it (mesk_text calls its callback on the
 * caller's thread, within the call). Calls on different records may run on different threads
 * at the same time; a record is used by one call at a time, and its buffers must not change
 * while a call reads them. The exported tables and texts are constant: any thread may read them.
 */
#ifndef MESK_H
#define MESK_H

/* The library's version, equal to the build's project version; MESK_VERSION is major * 10000
 * + minor * 100 + patch, for comparisons in the preprocessor. */
#define MESK_VERSION_MAJOR 0
#define MESK_VERSION_MINOR 1
#define MESK_VERSION_PATCH 0
#define MESK_VERSION (MESK_VERSION_MAJOR * 10000 + MESK_VERSION_MINOR * 100 + MESK_VERSION_PATCH)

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

/* Every enumeration with printable names is one list, MESK_<ENUMERATION>_MAP(XX), of
 * XX(value, NAME, "text") rows: the enumerator's value, its name and a one-line text (the reason
 * of a result code, a description of anything else). The typedef enum is built from the list,
 * and so are the library's *_name, *_reason and *_description functions; a caller may pass an
 * XX of its own to build a table or a switch from the same rows. */
#define MESK_ENUMERATOR(value, name, text) name = value,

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

/* Number of decimal digits of `length` (1 for 0 to 9): exactly the characters the renderers
 * write for it. */
MESK_API size_t mesk_digit_count(uint64_t length);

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

/* Bytes of all the header's modifier lines as written: the sum of mesk_modifier_length. */
MESK_API size_t mesk_header_length(const mesk_header *header);

/* A packet whose routing header is given, in whole or in part, as bytes already rendered: the
 * routing lines of a packet read by a relay that forwards it, or lines a sender rendered once
 * with mesk_render_header() and reuses. Those bytes are written first, as they are (nothing
 * checks them; they are whole modifier lines, each ending in "\n"), then the routing
 * modifiers of `packet` (none after the init functions; a relay may add its own and call
 * mesk_routed_length_set()), then the content. `packet` is assembled as by mesk_packet_init()
 * and stays a packet of its own without the bytes. */
typedef struct mesk_routed_packet {
    mesk_string routing; /* routing lines already rendered, written before packet's */
    mesk_packet packet;  /* the rest of the packet */
    size_t length;       /* computed: routing.length + packet.length */
} mesk_routed_packet;

/* mesk_packet_init() with the routing header given as rendered bytes: fills `packet`, decides
 * an UNDECIDED content-length flag as mesk_packet_init() does and computes every length. The
 * bytes stay the caller's and must outlive the rendering. */
MESK_API void mesk_routed_init(mesk_routed_packet *packet, const char *routing,
                               size_t routing_length, const mesk_modifier *entity,
                               size_t entity_count, const char *method, size_t method_length,
                               const char *body, size_t body_length, char stateop,
                               mesk_length_mode flag);

/* mesk_packet_init_raw() with the routing header given as rendered bytes. */
MESK_API void mesk_routed_init_raw(mesk_routed_packet *packet, const char *routing,
                                   size_t routing_length, const char *content,
                                   size_t content_length, mesk_length_mode flag);

/* Recomputes the lengths of packet->packet and packet->length after a change; returns length. */
MESK_API size_t mesk_routed_length_set(mesk_routed_packet *packet);

/* ==========================================================================================
 * List and dictionary assembly
 *
 * A list value is its type keyword followed by "|" and one element's text per element; a
 * dictionary value is its type keyword followed by "{", a key's text, "}" and the value's text
 * per entry. An element's text is an optional "=" type, then, for a non-empty value, an
 * optional length (after ":" when typed) and " " with the value. A key's text is an optional
 * length, " " and the key; an empty key has no text. The rendered bytes serve as a modifier
 * value. Records point into the caller's memory, as for packets.
 * ========================================================================================== */

/* One list element or dictionary entry value. */
typedef struct mesk_elem {
    mesk_string type;      /* the type keyword; empty for none */
    mesk_string value;     /* the value */
    size_t length;         /* computed: bytes of the element's text, without "|" or braces */
    mesk_length_mode flag; /* value length written? UNDECIDED is decided on assembly */
} mesk_elem;

/* A list value to be written. */
typedef struct mesk_list {
    mesk_string type; /* the list's type keyword; empty for none */
    mesk_elem *elems; /* the first of `count` elements; their flags and lengths are filled */
    size_t count;
    size_t length; /* computed: bytes of the whole list value */
} mesk_list;

/* One dictionary key. */
typedef struct mesk_dict_key {
    mesk_string value;     /* the key's bytes */
    size_t length;         /* computed: bytes of the key's text */
    mesk_length_mode flag; /* key length written? UNDECIDED is decided on assembly */
} mesk_dict_key;

/* One dictionary entry: the value comes first in memory, the key first on the wire. */
typedef struct mesk_dict_entry {
    mesk_elem value;
    mesk_dict_key key;
} mesk_dict_entry;

/* A dictionary value to be written. */
typedef struct mesk_dict {
    mesk_string type;         /* the dictionary's type keyword; empty for none */
    mesk_dict_entry *entries; /* the first of `count` entries; flags and lengths are filled */
    size_t count;
    size_t length; /* computed: bytes of the whole dictionary value */
} mesk_dict;

/* Decides whether a value's length must be written: MESK_LENGTH_REQUIRED when it is longer
 * than 9 bytes or holds the byte `end` that would otherwise end it, else MESK_LENGTH_OMITTED. */
MESK_API mesk_length_mode mesk_elem_length_check(const mesk_string *value, char end);

/* Bytes of the element's text as written (an UNDECIDED flag counts as REQUIRED); stores
 * nothing. */
MESK_API size_t mesk_elem_length(const mesk_elem *elem);

/* Bytes of the key's text as written: 0 for an empty key under any flag; stores nothing. */
MESK_API size_t mesk_dict_key_length(const mesk_dict_key *key);

/* Fills `list` with the `count` elements and no type, decides every UNDECIDED element flag
 * ("|" ends a value), and stores each element's length and the list's length. */
MESK_API void mesk_list_init(mesk_list *list, mesk_elem *elems, size_t count);

/* Recomputes the list as it stands (its type kept), deciding UNDECIDED flags as
 * mesk_list_init does; returns and stores the list's length. */
MESK_API size_t mesk_list_length_set(mesk_list *list);

/* Fills `dict` with the `count` entries and no type, decides every UNDECIDED key flag ("}"
 * ends a key) and value flag ("{" ends a value), and stores every length. */
MESK_API void mesk_dict_init(mesk_dict *dict, mesk_dict_entry *entries, size_t count);

/* Recomputes the dictionary as it stands (its type kept), deciding UNDECIDED flags as
 * mesk_dict_init does; returns and stores the dictionary's length. */
MESK_API size_t mesk_dict_length_set(mesk_dict *dict);

/* Builds the list that identifies a packet in `elems` (five records): each part that is not
 * empty becomes an untyped element written without its length (so it must not hold "|"); an
 * element whose part is empty is kept as the caller gave it. Then runs mesk_list_init. */
MESK_API void mesk_packet_id(mesk_list *list, mesk_elem *elems, const char *part0,
                             size_t part0_length, const char *part1, size_t part1_length,
                             const char *part2, size_t part2_length, const char *part3,
                             size_t part3_length, const char *part4, size_t part4_length);

/* ==========================================================================================
 * Rendering
 *
 * Every renderer checks the buffer once against the record's computed length and then writes
 * exactly that many bytes. A record changed after assembly must be recomputed with its
 * length-set function first. If it is not, the packet, list and dictionary renderers alike
 * still write nothing outside the first `length` bytes of the buffer, and they report
 * MESK_RENDER_ERR_STALE when the record's pieces do not fill its length exactly (a piece that
 * no longer fits, where writing stops, or bytes left over at the end): a caller's slip can
 * neither corrupt memory nor pass for a packet. The test costs one comparison per piece and
 * no second pass; a change that keeps every length (other bytes of the same size) renders the
 * new text and is not reported.
 * ========================================================================================== */

/* Results of the renderers. After MESK_RENDER_ERR_BUFFER nothing is written; after
 * MESK_RENDER_ERR_STALE nothing is written past the record's length, and the bytes there are no
 * value. */
#define MESK_RENDER_RC_MAP(XX)                                                                     \
    XX(0, MESK_RENDER_OK, "written whole")                                                         \
    XX(-1, MESK_RENDER_ERR_BUFFER, "the buffer is shorter than the record's length")               \
    XX(-2, MESK_RENDER_ERR_NAME, "a modifier has an empty name")                                   \
    XX(-3, MESK_RENDER_ERR_METHOD, "a body needs a method")                                        \
    XX(-4, MESK_RENDER_ERR_STALE,                                                                  \
       "the record changed after assembly: its pieces no longer fill its computed length")

typedef enum mesk_render_rc {
    MESK_RENDER_RC_MAP(MESK_ENUMERATOR)
} mesk_render_rc;

/* Writes the assembled packet into the first packet->length bytes of `buffer`; no NUL is added.
 * The computed fields must be current. On MESK_RENDER_ERR_BUFFER the buffer is untouched; on
 * the other errors it holds a partial, invalid packet. The packet is never changed. */
MESK_API mesk_render_rc mesk_render(const mesk_packet *packet, char *buffer, size_t buffer_length);

/* Writes one modifier line at `buffer`, which holds at least mesk_modifier_length(modifier)
 * bytes; returns the bytes written. A result below 2 means the name is empty (glyph only). */
MESK_API size_t mesk_render_modifier(const mesk_modifier *modifier, char *buffer);

/* Writes the routing bytes, then packet->packet as mesk_render() does, into the first
 * packet->length bytes of `buffer`; the same results as mesk_render(). */
MESK_API mesk_render_rc mesk_render_routed(const mesk_routed_packet *packet, char *buffer,
                                           size_t buffer_length);

/* Writes the header's modifier lines into the first mesk_header_length(header) bytes of
 * `buffer`, ready to be given to mesk_routed_init(). MESK_RENDER_ERR_BUFFER when the buffer is
 * shorter (nothing written); MESK_RENDER_ERR_NAME for an empty name (the lines before it and
 * its glyph written). */
MESK_API mesk_render_rc mesk_render_header(const mesk_header *header, char *buffer,
                                           size_t buffer_length);

/* ==========================================================================================
 * List and dictionary rendering
 *
 * Each renderer writes the record's text into the first `length` bytes of `buffer`; no NUL is
 * added. The computed lengths of the record and of everything in it must be current (see
 * Rendering for a record that is not). On MESK_RENDER_ERR_BUFFER (buffer shorter than the
 * record's length) the buffer is untouched.
 * ========================================================================================== */

/* Writes one element's text, without the "|" or braces around it. */
MESK_API mesk_render_rc mesk_render_elem(const mesk_elem *elem, char *buffer, size_t buffer_length);

/* Writes one key's text, without the braces (nothing for an empty key). */
MESK_API mesk_render_rc mesk_render_dict_key(const mesk_dict_key *key, char *buffer,
                                             size_t buffer_length);

/* Writes a whole list value: its type, then "|" and the text of each element. */
MESK_API mesk_render_rc mesk_render_list(const mesk_list *list, char *buffer, size_t buffer_length);

/* Writes a whole dictionary value: its type, then "{" key "}" value for each entry. */
MESK_API mesk_render_rc mesk_render_dict(const mesk_dict *dict, char *buffer, size_t buffer_length);

/* ==========================================================================================
 * Packet check
 *
 * Assembly takes the caller's bytes as they are, so a packet can be written that a reader
 * refuses or reads as something else (a tab in a routing name moves the rest of the name into
 * the value). mesk_packet_check tells, before rendering, whether an assembled packet reads
 * back exactly as given, and if not, what is wrong and where. It reads the records only: no
 * allocation, no rendering, and only the bytes a rule needs (names, method, state operation,
 * values written without their length, and a body or raw content without a content length).
 * ========================================================================================== */

/* What mesk_packet_check found; the first fault in wire order is reported. A name character is
 * a letter, a digit or "_". MESK_PACKET_CHECK_ERR_ROUTING_LENGTH: a routing modifier with a
 * non-empty value and a flag other than OMITTED. MESK_PACKET_CHECK_ERR_STATE: a state operation
 * other than 0, "=" and "?". MESK_PACKET_CHECK_ERR_NO_METHOD: the renderer refuses it too.
 * MESK_PACKET_CHECK_ERR_CONTENT_END: the body is "|", begins with "|\n", ends with "\n|" or
 * holds "\n|\n"; raw content begins with "|\n", holds "\n|\n" or does not end with "\n". */
#define MESK_PACKET_CHECK_RC_MAP(XX)                                                               \
    XX(0, MESK_PACKET_CHECK_OK, "the packet reads back exactly as given")                          \
    XX(-1, MESK_PACKET_CHECK_ERR_GLYPH, "a modifier's glyph is not one of \"!+-:=?@\"")            \
    XX(-2, MESK_PACKET_CHECK_ERR_NAME,                                                             \
       "a modifier name is empty or holds a byte that is not a letter, digit or \"_\"")            \
    XX(-3, MESK_PACKET_CHECK_ERR_ROUTING_LENGTH,                                                   \
       "a routing modifier would be written with a value length, which readers refuse")            \
    XX(-4, MESK_PACKET_CHECK_ERR_UNFRAMED, "a value written without its length holds a newline")   \
    XX(-5, MESK_PACKET_CHECK_ERR_STATE, "the state operation is neither \"=\" nor \"?\"")          \
    XX(-6, MESK_PACKET_CHECK_ERR_METHOD,                                                           \
       "the method holds a byte that is not a letter, digit or \"_\"")                             \
    XX(-7, MESK_PACKET_CHECK_ERR_NO_METHOD, "a body is given without a method")                    \
    XX(-8, MESK_PACKET_CHECK_ERR_CONTENT_END,                                                      \
       "without a content length a reader would end the body or content elsewhere")

typedef enum mesk_packet_check_rc {
    MESK_PACKET_CHECK_RC_MAP(MESK_ENUMERATOR)
} mesk_packet_check_rc;

/* The part of the packet a fault is in; for a routing or entity modifier, the one at `index`.
 * The texts name a place in a word or two, as a message says where: "routing modifier 0". */
#define MESK_PACKET_PLACE_MAP(XX)                                                                  \
    XX(0, MESK_PACKET_PLACE_NONE, "no fault")                                                      \
    XX(1, MESK_PACKET_PLACE_ROUTING, "routing modifier")                                           \
    XX(2, MESK_PACKET_PLACE_ENTITY, "entity modifier")                                             \
    XX(3, MESK_PACKET_PLACE_STATE, "state")                                                        \
    XX(4, MESK_PACKET_PLACE_METHOD, "method")                                                      \
    XX(5, MESK_PACKET_PLACE_BODY, "body")                                                          \
    XX(6, MESK_PACKET_PLACE_CONTENT, "content")

typedef enum mesk_packet_place {
    MESK_PACKET_PLACE_MAP(MESK_ENUMERATOR)
} mesk_packet_place;

/* The field of a modifier a fault is in, named by its texts in a word or two. */
#define MESK_PACKET_FIELD_MAP(XX)                                                                  \
    XX(0, MESK_PACKET_FIELD_NONE, "not a modifier")                                                \
    XX(1, MESK_PACKET_FIELD_OPER, "glyph")                                                         \
    XX(2, MESK_PACKET_FIELD_NAME, "name")                                                          \
    XX(3, MESK_PACKET_FIELD_VALUE, "value")                                                        \
    XX(4, MESK_PACKET_FIELD_FLAG, "length flag")

typedef enum mesk_packet_field {
    MESK_PACKET_FIELD_MAP(MESK_ENUMERATOR)
} mesk_packet_field;

/* Where mesk_packet_check found a fault; all zero for a sound packet. */
typedef struct mesk_packet_check_result {
    int32_t code;  /* mesk_packet_check_rc, the same as returned */
    int32_t place; /* mesk_packet_place */
    int32_t field; /* mesk_packet_field, for a routing or entity modifier */
    size_t index;  /* the modifier's position in its header */
    size_t offset; /* offset of the offending byte in the name, value, method, body or content;
                      0 when the fault is no single byte (an empty name, a flag) */
} mesk_packet_check_result;

/* Checks an assembled packet (mesk_packet_init or mesk_packet_init_raw, flags as they stand)
 * against the rules a reader applies. Returns MESK_PACKET_CHECK_OK when the rendered packet
 * reads back with the same modifiers, state operation, method and body (or, read with
 * MESK_PARSE_RAW_CONTENT, the same raw content), else the code of the first fault; `result`,
 * when not NULL, receives the code and where the fault is. The packet is only read. */
MESK_API mesk_packet_check_rc mesk_packet_check(const mesk_packet *packet,
                                                mesk_packet_check_result *result);

/* The name of a mesk_packet_check_rc ("MESK_PACKET_CHECK_ERR_NAME") and a one-line reason for
 * it, as static NUL-terminated texts; "(unknown)" and "unknown result code" for other codes. */
MESK_API const char *mesk_packet_check_rc_name(int32_t rc);
MESK_API const char *mesk_packet_check_rc_reason(int32_t rc);

/* ==========================================================================================
 * Packet parser
 *
 * Reads packets incrementally from the caller's buffer, one event per call. When the buffer
 * ends inside an element the parser moves its cursor back to the element's start and returns
 * MESK_PARSE_NEED_MORE; the caller then joins mesk_parse_remaining() with new input into one
 * contiguous buffer, sets it with mesk_parse_buffer_set() and calls again. Entity values with
 * an announced length and bodies under a content length are handed out in pieces instead.
 * Every field may be read; a caller may also set `part` to resume in another part. On x86-64
 * header lines are scanned 16 bytes at a time (SSE2), which measured faster on short header
 * lines than the 32- and 64-byte forms the library also carries and tests; every width gives
 * the same results, and nothing is read outside the buffer.
 * ========================================================================================== */

/* Where in the packet the parser stands. At MESK_PART_NEW_PACKET the next call clears the
 * per-packet fields. MESK_PART_ROUTING_HEADER covers the routing modifiers and the first byte
 * after them, MESK_PART_ENTITY_HEADER the state operation, the entity modifiers and their value
 * pieces; MESK_PART_METHOD_LINE is also the body when no content length is written, and
 * MESK_PART_BODY the body under a content length, or raw content. */
#define MESK_PART_MAP(XX)                                                                          \
    XX(-1, MESK_PART_NEW_PACKET, "the start of a packet")                                          \
    XX(0, MESK_PART_ROUTING_HEADER, "the routing header")                                          \
    XX(1, MESK_PART_LENGTH_LINE, "the content-length line")                                        \
    XX(2, MESK_PART_ENTITY_HEADER, "the entity header")                                            \
    XX(3, MESK_PART_METHOD_LINE, "the method line or the body")                                    \
    XX(4, MESK_PART_BODY, "the body")                                                              \
    XX(5, MESK_PART_TERMINATOR, "the terminator line")

typedef enum mesk_part {
    MESK_PART_MAP(MESK_ENUMERATOR)
} mesk_part;

/* Option bits of a parser record, fixed by mesk_parse_state_init(). */
typedef enum mesk_parse_flag {
    MESK_PARSE_RAW_CONTENT = 1, /* split only the routing header; hand out the content as body */
    MESK_PARSE_UNTERMINATED = 2 /* the end of the buffer (at most one byte left) ends the packet */
} mesk_parse_flag;

/* Results of mesk_parse(): errors are negative, MESK_PARSE_NEED_MORE asks for more input, the
 * other positive codes are events; 0 is never returned. MESK_PARSE_ROUTING_MODIFIER,
 * MESK_PARSE_ENTITY_FIRST and MESK_PARSE_ENTITY_MODIFIER fill oper, name and value; the two state
 * operations (the content begins with "?" or "=" alone on its line) fill oper; the further and
 * last pieces fill value. The body events fill value, and name with the method when the same
 * call read it. MESK_PARSE_ERR_END has three causes, told apart by `part` (see mesk_parse). */
#define MESK_PARSE_RC_MAP(XX)                                                                      \
    XX(-8, MESK_PARSE_ERR_END,                                                                     \
       "no terminator line where the packet must end, or a content length that does not fit "      \
       "the content")                                                                              \
    XX(-7, MESK_PARSE_ERR_METHOD, "the method name is not followed by a newline")                  \
    XX(-6, MESK_PARSE_ERR_NEWLINE, "a modifier or state operation line is not ended by a newline") \
    XX(-5, MESK_PARSE_ERR_VALUE_LENGTH, "bad or oversized value length after a modifier name")     \
    XX(-4, MESK_PARSE_ERR_TAB, "a modifier name or its length is not followed by a tab")           \
    XX(-3, MESK_PARSE_ERR_NAME, "a glyph without a name, or a bad state operation")                \
    XX(-2, MESK_PARSE_ERR_LENGTH_LINE, "bad or oversized content-length line")                     \
    XX(-1, MESK_PARSE_ERR_PART, "the parser's part holds no part of a packet")                     \
    XX(1, MESK_PARSE_NEED_MORE, "the buffer ends inside an element; more input is needed")         \
    XX(2, MESK_PARSE_ROUTING_MODIFIER, "a routing modifier")                                       \
    XX(3, MESK_PARSE_STATE_QUESTION, "the state operation \"?\"")                                  \
    XX(4, MESK_PARSE_STATE_EQUALS, "the state operation \"=\"")                                    \
    XX(5, MESK_PARSE_ENTITY_FIRST, "the first piece of an entity value with a length")             \
    XX(6, MESK_PARSE_ENTITY_MORE, "a further piece of an entity value, not the last")              \
    XX(7, MESK_PARSE_ENTITY_LAST, "the last piece of an entity value")                             \
    XX(8, MESK_PARSE_ENTITY_MODIFIER, "an entity modifier read whole")                             \
    XX(9, MESK_PARSE_BODY_FIRST, "the first piece of the body")                                    \
    XX(10, MESK_PARSE_BODY_MORE, "a further piece of the body, not the last")                      \
    XX(11, MESK_PARSE_BODY_LAST, "the last piece of the body")                                     \
    XX(12, MESK_PARSE_BODY, "the whole body")                                                      \
    XX(13, MESK_PARSE_PACKET_DONE, "the packet is complete")

typedef enum mesk_parse_rc {
    MESK_PARSE_RC_MAP(MESK_ENUMERATOR)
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
 * stands where reading resumes, at the start of an element cut short; on errors, on the fault.
 * MESK_PARSE_ERR_END has three causes, told apart by `part` after the call:
 *   MESK_PART_BODY        the content length is smaller than the content read before the body;
 *                         the cursor is on the body's first byte
 *   MESK_PART_TERMINATOR  the byte after the body counted by the content length is not "\n"
 *                         (the length does not match the body); the cursor is on that byte
 *   MESK_PART_NEW_PACKET  the line where the packet must end is not "|"; the cursor is on its
 *                         first byte */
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

/* Calling again too early. A line, a name, a length or a body without a content length is read
 * again from its start after every MESK_PARSE_NEED_MORE, so a loop that calls mesk_parse()
 * after every read scans an element of L bytes that arrives c bytes at a time about L * L / 2c
 * times: 8 MiB in 4 KiB reads cost 8 * 10^9 byte scans, and a peer that sends one byte a second
 * keeps the process busy rescanning. Call again only once a byte that can end the element has
 * come: mesk_parse_waiting() says which bytes those are, and mesk_parse_wait_find() looks for
 * them among the new bytes only; the total work is then proportional to the input. (Under
 * MESK_PARSE_UNTERMINATED the end of a buffer ends a packet, so there every call counts.) */

/* What the element pending at a MESK_PARSE_NEED_MORE waits for before a call can get further. */
typedef enum mesk_parse_wait_for {
    MESK_PARSE_WAIT_BYTE = 1,       /* any further byte; nothing long is pending */
    MESK_PARSE_WAIT_NAME_END = 2,   /* a modifier name or method: any byte but a name character */
    MESK_PARSE_WAIT_DIGITS_END = 3, /* the digits of a length: any byte but a digit, or the
                                       digit that gives it twenty significant digits, where
                                       the length may overflow */
    MESK_PARSE_WAIT_NEWLINE = 4,    /* a value without its length: "\n" */
    MESK_PARSE_WAIT_TERMINATOR = 5  /* a body without a content length: "\n|\n" */
} mesk_parse_wait_for;

/* The pending element's run (the name, digits, value or body in which the input ended) and how
 * far it has been looked at; offsets count from the cursor, that is from the first byte of
 * mesk_parse_remaining(), and so stay right in a buffer that begins with that rest. */
typedef struct mesk_parse_wait {
    uint64_t run;  /* where the run began; its pending length is the bytes from here on */
    uint64_t scan; /* where the bytes that may end it are looked for next */
    int32_t until; /* a mesk_parse_wait_for */
} mesk_parse_wait;

/* Right after mesk_parse() returned MESK_PARSE_NEED_MORE (before the buffer changes): what the
 * pending element waits for. Reads the record and the pending bytes up to the run; never fails. */
MESK_API mesk_parse_wait mesk_parse_waiting(const mesk_parse_state *state);

/* Looks for what `wait` waits for in `data` (the rest it was taken for, followed by new input)
 * from wait->scan on; returns the offset of the first byte that can end the run (for
 * MESK_PARSE_WAIT_TERMINATOR, of the "\n" of "\n|\n"), or `length` when none has come yet.
 * Moves wait->scan past the bytes looked at, so each byte is looked at once over the calls. */
MESK_API uint64_t mesk_parse_wait_find(mesk_parse_wait *wait, const char *data, size_t length);

/* The least length the pending run already has in `data` (the bytes mesk_parse_wait_find is
 * given): those from wait->run on; for MESK_PARSE_WAIT_TERMINATOR less a "\n" or "\n|" at the
 * end, where the terminator may begin, plus the "\n" raw content keeps when `flags` (the
 * parser's) hold MESK_PARSE_RAW_CONTENT. 0 when `data` ends before the run; reads `data` only. */
MESK_API uint64_t mesk_parse_wait_length(const mesk_parse_wait *wait, const char *data,
                                         size_t length, uint8_t flags);

/* Right after mesk_parse() returned an error: the run in which the fault was found, as
 * mesk_parse_waiting() would give it had the buffer ended at the fault (the cursor). Its
 * offsets count from the element's start (state->element_start), so the run holds
 * cursor - element_start - run bytes before the fault, or none. Reads the record and buffer. */
MESK_API mesk_parse_wait mesk_parse_wait_fault(const mesk_parse_state *state);

/* Before a call of mesk_parse(): where the packet's content-length line begins if that call may
 * read it (at a packet's start, after a routing modifier's "\n", or on the line), as an offset
 * from the cursor; UINT64_MAX when it stands in a later part. `digits`, when not NULL, receives
 * how many digits the buffer holds there (0 past its end): once that call has read the line
 * (content_length_found set), the digits it is written with, leading zeros included. */
MESK_API uint64_t mesk_parse_length_line(const mesk_parse_state *state, uint64_t *digits);

/* ==========================================================================================
 * Packet heads
 *
 * mesk_parse_head() reads in one call what mesk_parse() returns before a packet's body: the
 * routing modifiers, the content-length line, the state operation, the entity modifiers and
 * the method, into arrays the caller provides. It makes the very reading steps of mesk_parse()
 * and leaves the record exactly where those calls leave it after the last of these elements;
 * the method line is only looked at, and the next mesk_parse() returns it again, with the first
 * event of the body. When the head is not whole in the buffer, an announced entity value runs
 * past its end, or the arrays are too small, it consumes nothing and says so: the caller reads
 * more input and tries again, or continues with mesk_parse() from the same record.
 * ========================================================================================== */

/* Results of mesk_parse_head() besides the errors of mesk_parse_rc, which it returns as the
 * event calls would. After NEED_MORE and FULL nothing is consumed; after DONE the body follows
 * with mesk_parse(). */
#define MESK_PARSE_HEAD_RC_MAP(XX)                                                                 \
    XX(1, MESK_PARSE_HEAD_NEED_MORE,                                                               \
       "the buffer ends inside the packet's head; more input is needed")                           \
    XX(2, MESK_PARSE_HEAD_VALUE_CUT, "an entity value with a length runs past the buffer's end")   \
    XX(3, MESK_PARSE_HEAD_FULL, "the head holds more modifiers than the caller's arrays")          \
    XX(4, MESK_PARSE_HEAD_NOT_AT_HEAD, "the parser stands in a value, a body or a terminator")     \
    XX(5, MESK_PARSE_HEAD_DONE, "the packet's head was read whole")

typedef enum mesk_parse_head_rc {
    MESK_PARSE_HEAD_RC_MAP(MESK_ENUMERATOR)
} mesk_parse_head_rc;

/* A packet's head; the caller sets the arrays and their sizes, mesk_parse_head() the rest.
 * Strings point into the parser's buffer, like the outputs of mesk_parse(). The modifiers can
 * be given as they are to mesk_packet_init() to write the head again. */
typedef struct mesk_packet_head {
    mesk_modifier *routing;       /* routing modifiers, in wire order; flag MESK_LENGTH_OMITTED */
    size_t routing_size;          /* records in `routing` (it may be NULL when 0) */
    size_t routing_count;         /* set: routing modifiers read */
    mesk_modifier *entity;        /* entity modifiers; flag REQUIRED where a length was written */
    size_t entity_size;           /* records in `entity` (it may be NULL when 0) */
    size_t entity_count;          /* set: entity modifiers read */
    mesk_string method;           /* set: the method; length 0 when the packet has none */
    uint64_t content_length;      /* set: the number on the content-length line, 0 without one */
    uint8_t content_length_found; /* set: the content-length line holds digits */
    char stateop;                 /* set: "=" or "?" of a state operation line, else 0 */
} mesk_packet_head;

/* Reads the rest of a packet's head from the record's position (a packet's start, or any point
 * in its head that mesk_parse() left) and returns MESK_PARSE_HEAD_DONE with `head` filled, the
 * record standing before the method line (or the terminator, or at the unterminated end). On
 * an error of mesk_parse_rc the record stands where the event calls would stop on it; on the
 * other results it is unchanged. Counts and method are meaningful after DONE only. */
MESK_API int32_t mesk_parse_head(mesk_parse_state *state, mesk_packet_head *head);

/* ==========================================================================================
 * Value parsers: lists, dictionaries, index paths and updates
 *
 * Four incremental parsers with one design. The caller owns one state record per input,
 * initialises it, sets a buffer and calls until an event tells it to stop or to supply more
 * input. Each call returns one event and fills the caller's output records with positions
 * inside the state's buffer, valid while that buffer stays unchanged. Where the buffer ends
 * inside a field the parser either moves the cursor back to where the field began (the
 * unparsed rest then starts with it) or, for a value whose length was announced, hands out
 * what it has as a piece and continues with the next piece on the next call. To go on, the
 * caller copies out the results it still needs, joins mesk_parse_*_remaining() and the new
 * input into one buffer, sets it with mesk_parse_*_buffer_set() and calls again. An "at end"
 * event is provisional: the next event of the same kind is the same item, complete or further
 * on. A value or key with an announced length comes whole or as first, further and last
 * pieces, none of them empty. Negative codes are errors; after one the record is initialised
 * again, since no parser skips input to find its way back.
 *
 * After an error the cursor stands on the byte found wrong and `part` holds the part in which
 * it was found; each parser's function lists both per code. The part error (a `part` the parser
 * does not know) changes nothing but element_start, which is set to the cursor; at the end of
 * the buffer any `part` gives the end code and changes nothing.
 *
 * Every field may be read; `part` may be set by the caller to resume elsewhere. Between calls
 * element_start <= cursor <= buffer.length. Decimal lengths and positions that would pass
 * 2^64 - 1 are refused with the field's error, the cursor on the digit that would overflow.
 * ========================================================================================== */

/* Where the list parser stands. */
typedef enum mesk_list_part {
    MESK_LIST_PART_START = 0,          /* the start of the list */
    MESK_LIST_PART_TYPE = 1,           /* the list's type keyword */
    MESK_LIST_PART_DELIMITER = 2,      /* the "|" that begins an element */
    MESK_LIST_PART_ELEMENT_TYPE = 3,   /* after the "|": an optional "=" type, else a length */
    MESK_LIST_PART_ELEMENT_LENGTH = 4, /* the optional length after a type and its ":" */
    MESK_LIST_PART_ELEMENT_VALUE = 5   /* the value, or further pieces of an announced one */
} mesk_list_part;

/* Results of mesk_parse_list. NEED_MORE rewinds to the element's start. The type arrives in
 * `type` with MESK_PARSE_LIST_TYPE; a whole element fills `type` and `value`, either possibly
 * empty. MESK_PARSE_LIST_END also stands for a list type that reaches the end. */
#define MESK_PARSE_LIST_RC_MAP(XX)                                                                 \
    XX(-5, MESK_PARSE_LIST_ERR_LENGTH,                                                             \
       "an element's length is too large or not followed by \" \" or \"|\"")                       \
    XX(-4, MESK_PARSE_LIST_ERR_TYPE,                                                               \
       "an element's \"=\" has no type name, or the type is not ended by \":\", \" \" or \"|\"")   \
    XX(-3, MESK_PARSE_LIST_ERR_DELIMITER, "an element must begin with \"|\"")                      \
    XX(-1, MESK_PARSE_LIST_ERR_PART, "the parser's part holds no part of a list")                  \
    XX(1, MESK_PARSE_LIST_NEED_MORE,                                                               \
       "the buffer ends inside an element's type or length; more input is needed")                 \
    XX(2, MESK_PARSE_LIST_TYPE, "the list's type")                                                 \
    XX(3, MESK_PARSE_LIST_ELEMENT_FIRST, "the first piece of an element value with a length")      \
    XX(4, MESK_PARSE_LIST_ELEMENT_MORE, "a further piece of an element value, not the last")       \
    XX(5, MESK_PARSE_LIST_ELEMENT_LAST, "the last piece of an element value")                      \
    XX(6, MESK_PARSE_LIST_ELEMENT, "a whole element")                                              \
    XX(7, MESK_PARSE_LIST_ELEMENT_AT_END, "an element that reaches the end of the buffer, so far") \
    XX(8, MESK_PARSE_LIST_END, "nothing left to read")

typedef enum mesk_parse_list_rc {
    MESK_PARSE_LIST_RC_MAP(MESK_ENUMERATOR)
} mesk_parse_list_rc;

/* The list parser's record; the caller owns it, one per list value. */
typedef struct mesk_parse_list_state {
    mesk_string buffer;         /* the caller's bytes; never owned */
    uint64_t cursor;            /* offset of the next byte to examine */
    uint64_t element_start;     /* where the cursor returns when the field being read is cut */
    uint64_t value_length;      /* announced length of the value being handed out */
    uint64_t value_parsed;      /* bytes of that value handed out so far */
    int32_t part;               /* a mesk_list_part; the caller may set it to resume there */
    uint8_t value_length_found; /* value_length holds the current element's announced length */
} mesk_parse_list_state;

/* Reads the next item of the list: the type, an element or a piece of one. `type` receives the
 * list's or the element's type (calls that begin in MESK_LIST_PART_ELEMENT_LENGTH or
 * MESK_LIST_PART_ELEMENT_VALUE leave it untouched, so it keeps the current element's type);
 * `value` the element's value or piece. Returns the event. After an error:
 *   MESK_PARSE_LIST_ERR_DELIMITER  cursor on the byte that is not "|"; MESK_LIST_PART_DELIMITER
 *   MESK_PARSE_LIST_ERR_TYPE       cursor on the byte after "=" or after the type;
 *                                  MESK_LIST_PART_ELEMENT_TYPE
 *   MESK_PARSE_LIST_ERR_LENGTH     cursor on the byte after the digits (without digits, the byte
 *                                  after "|" or after the type's ":") or on the digit that would
 *                                  overflow; MESK_LIST_PART_ELEMENT_TYPE, or
 *                                  MESK_LIST_PART_ELEMENT_LENGTH after a type's ":" */
MESK_API mesk_parse_list_rc mesk_parse_list(mesk_parse_list_state *state, mesk_string *type,
                                            mesk_string *value);

/* Sets every field of the record to zero: no buffer, cursor 0, part MESK_LIST_PART_START. */
MESK_API void mesk_parse_list_state_init(mesk_parse_list_state *state);

/* Sets `data` and `length` as the buffer and the cursor to 0; the other fields stay. */
MESK_API void mesk_parse_list_buffer_set(mesk_parse_list_state *state, const char *data,
                                         size_t length);

/* The unparsed rest of the buffer: from the cursor to the end. */
MESK_API mesk_string mesk_parse_list_remaining(const mesk_parse_list_state *state);

/* Where the dictionary parser stands. */
typedef enum mesk_dict_part {
    MESK_DICT_PART_START = 0,        /* the start of the dictionary */
    MESK_DICT_PART_TYPE = 1,         /* the dictionary's type keyword */
    MESK_DICT_PART_DELIMITER = 2,    /* the "{" that begins an entry */
    MESK_DICT_PART_KEY_LENGTH = 3,   /* the optional key length and its " " */
    MESK_DICT_PART_KEY = 4,          /* the key, or further pieces of one with a length */
    MESK_DICT_PART_KEY_END = 5,      /* the byte after the key, taken as "}" */
    MESK_DICT_PART_VALUE_TYPE = 6,   /* an optional "=" type, else the optional value length */
    MESK_DICT_PART_VALUE_LENGTH = 7, /* the optional value length after a type and its ":" */
    MESK_DICT_PART_VALUE = 8         /* the value, or further pieces of an announced one */
} mesk_dict_part;

/* Results of mesk_parse_dict. The type arrives in `type` with MESK_PARSE_DICT_TYPE; a whole key
 * may be empty; a whole entry value fills `type` and `value`. MESK_PARSE_DICT_END also stands
 * for a dictionary type that reaches the end. */
#define MESK_PARSE_DICT_RC_MAP(XX)                                                                 \
    XX(-8, MESK_PARSE_DICT_ERR_VALUE_LENGTH,                                                       \
       "a value's length is too large or not followed by \" \" or \"{\"")                          \
    XX(-7, MESK_PARSE_DICT_ERR_VALUE_TYPE,                                                         \
       "a value's \"=\" has no type name, or the type is not ended by \":\", \" \" or \"{\"")      \
    XX(-4, MESK_PARSE_DICT_ERR_KEY_LENGTH, "a key length is too large or not followed by \" \"")   \
    XX(-3, MESK_PARSE_DICT_ERR_DELIMITER, "an entry must begin with \"{\"")                        \
    XX(-1, MESK_PARSE_DICT_ERR_PART, "the parser's part holds no part of a dictionary")            \
    XX(1, MESK_PARSE_DICT_NEED_MORE,                                                               \
       "the buffer ends inside an entry's head or a key without a length; more input is needed")   \
    XX(2, MESK_PARSE_DICT_TYPE, "the dictionary's type")                                           \
    XX(3, MESK_PARSE_DICT_KEY_FIRST, "the first piece of a key with a length")                     \
    XX(4, MESK_PARSE_DICT_KEY_MORE, "a further piece of a key, not the last")                      \
    XX(5, MESK_PARSE_DICT_KEY_LAST, "the last piece of a key")                                     \
    XX(6, MESK_PARSE_DICT_KEY, "a whole key")                                                      \
    XX(7, MESK_PARSE_DICT_VALUE_FIRST, "the first piece of an entry value with a length")          \
    XX(8, MESK_PARSE_DICT_VALUE_MORE, "a further piece of an entry value, not the last")           \
    XX(9, MESK_PARSE_DICT_VALUE_LAST, "the last piece of an entry value")                          \
    XX(10, MESK_PARSE_DICT_VALUE, "a whole entry value")                                           \
    XX(11, MESK_PARSE_DICT_VALUE_AT_END,                                                           \
       "an entry value that reaches the end of the buffer, so far")                                \
    XX(12, MESK_PARSE_DICT_END, "nothing left to read")

typedef enum mesk_parse_dict_rc {
    MESK_PARSE_DICT_RC_MAP(MESK_ENUMERATOR)
} mesk_parse_dict_rc;

/* The dictionary parser's record; the counters serve the key, then the entry's value. */
typedef struct mesk_parse_dict_state {
    mesk_string buffer;
    uint64_t cursor;
    uint64_t element_start;
    uint64_t value_length;
    uint64_t value_parsed;
    int32_t part; /* a mesk_dict_part; the caller may set it to resume there */
    uint8_t value_length_found;
} mesk_parse_dict_state;

/* Reads the next item of the dictionary: the type, a key or a piece of one, or an entry value
 * or a piece of one; keys and values arrive in `value`, value types in `type` (calls that begin
 * in MESK_DICT_PART_VALUE_LENGTH or MESK_DICT_PART_VALUE leave it untouched). A key written
 * without its length loses the one " " that the writer puts before it. Returns the event. After
 * an error:
 *   MESK_PARSE_DICT_ERR_DELIMITER     cursor on the byte that is not "{";
 *                                     MESK_DICT_PART_DELIMITER
 *   MESK_PARSE_DICT_ERR_KEY_LENGTH    cursor on the byte after the key length's digits or on the
 *                                     digit that would overflow; MESK_DICT_PART_KEY_LENGTH
 *   MESK_PARSE_DICT_ERR_VALUE_TYPE    cursor on the byte after "=" or after the type;
 *                                     MESK_DICT_PART_VALUE_TYPE
 *   MESK_PARSE_DICT_ERR_VALUE_LENGTH  cursor on the byte after the digits (without digits, the
 *                                     byte after the key's "}" or after the type's ":") or on the
 *                                     digit that would overflow; MESK_DICT_PART_VALUE_TYPE, or
 *                                     MESK_DICT_PART_VALUE_LENGTH after a type's ":" */
MESK_API mesk_parse_dict_rc mesk_parse_dict(mesk_parse_dict_state *state, mesk_string *type,
                                            mesk_string *value);

/* Sets every field of the record to zero: no buffer, cursor 0, part MESK_DICT_PART_START. */
MESK_API void mesk_parse_dict_state_init(mesk_parse_dict_state *state);

/* Sets `data` and `length` as the buffer and the cursor to 0; the other fields stay. */
MESK_API void mesk_parse_dict_buffer_set(mesk_parse_dict_state *state, const char *data,
                                         size_t length);

/* The unparsed rest of the buffer: from the cursor to the end. */
MESK_API mesk_string mesk_parse_dict_remaining(const mesk_parse_dict_state *state);

/* Where the index parser stands. */
typedef enum mesk_index_part {
    MESK_INDEX_PART_START = 0,       /* the first element; read as part 1 */
    MESK_INDEX_PART_ELEMENT = 1,     /* the first byte of the next element */
    MESK_INDEX_PART_LIST = 2,        /* the digits after "#" */
    MESK_INDEX_PART_STRUCT = 3,      /* the name after "." */
    MESK_INDEX_PART_DICT_LENGTH = 4, /* the optional key length and its " " after "{" */
    MESK_INDEX_PART_DICT_KEY = 5     /* the key, or further pieces of one with a length */
} mesk_index_part;

/* Results of mesk_parse_index. A list position arrives in value.length (no data), a member
 * name without its "."; a whole dictionary key may be empty. After MESK_PARSE_INDEX_ERR_ELEMENT
 * only element_start and `value` changed, so the path may end there. */
#define MESK_PARSE_INDEX_RC_MAP(XX)                                                                \
    XX(-5, MESK_PARSE_INDEX_ERR_KEY_LENGTH, "a key length is too large or not followed by \" \"")  \
    XX(-4, MESK_PARSE_INDEX_ERR_STRUCT, "\".\" is not followed by a name character")               \
    XX(-3, MESK_PARSE_INDEX_ERR_LIST,                                                              \
       "\"#\" is not followed by a digit, or the position is too large")                           \
    XX(-2, MESK_PARSE_INDEX_ERR_ELEMENT, "the byte begins no path element")                        \
    XX(-1, MESK_PARSE_INDEX_ERR_PART, "the parser's part holds no part of an index path")          \
    XX(1, MESK_PARSE_INDEX_NEED_MORE,                                                              \
       "the buffer ends inside a path element; more input is needed")                              \
    XX(3, MESK_PARSE_INDEX_LIST, "a list position")                                                \
    XX(4, MESK_PARSE_INDEX_LIST_AT_END,                                                            \
       "a list position that reaches the end of the buffer, so far")                               \
    XX(5, MESK_PARSE_INDEX_STRUCT, "a member name")                                                \
    XX(6, MESK_PARSE_INDEX_STRUCT_AT_END,                                                          \
       "a member name that reaches the end of the buffer, so far")                                 \
    XX(7, MESK_PARSE_INDEX_DICT_FIRST, "the first piece of a dictionary key with a length")        \
    XX(8, MESK_PARSE_INDEX_DICT_MORE, "a further piece of a dictionary key, not the last")         \
    XX(9, MESK_PARSE_INDEX_DICT_LAST, "the last piece of a dictionary key")                        \
    XX(10, MESK_PARSE_INDEX_DICT, "a whole dictionary key")                                        \
    XX(11, MESK_PARSE_INDEX_END, "nothing left to read")

typedef enum mesk_parse_index_rc {
    MESK_PARSE_INDEX_RC_MAP(MESK_ENUMERATOR)
} mesk_parse_index_rc;

/* The index parser's record; the counters serve a key with a length. When such a key ends
 * exactly at the end of the buffer, `part` stays MESK_INDEX_PART_DICT_KEY with value_parsed
 * equal to value_length: its closing byte is still due and the next call steps over it. */
typedef struct mesk_parse_index_state {
    mesk_string buffer;
    uint64_t cursor;
    uint64_t element_start;
    uint64_t value_length;
    uint64_t value_parsed;
    int32_t part; /* a mesk_index_part, for the update parser also a mesk_update_part */
    uint8_t value_length_found;
} mesk_parse_index_state;

/* Reads the next element of an index path into `value`: a position (in value.length), a member
 * name or a key or a piece of one. A key written without its length loses one leading " ".
 * Returns the event. After an error:
 *   MESK_PARSE_INDEX_ERR_ELEMENT     cursor on the byte that begins no element; `part` unchanged
 *                                    (MESK_INDEX_PART_START or MESK_INDEX_PART_ELEMENT)
 *   MESK_PARSE_INDEX_ERR_LIST        cursor on the byte after "#", on the digit that would
 *                                    overflow, or after a position too large for a size_t;
 *                                    MESK_INDEX_PART_LIST
 *   MESK_PARSE_INDEX_ERR_STRUCT      cursor on the byte after "."; MESK_INDEX_PART_STRUCT
 *   MESK_PARSE_INDEX_ERR_KEY_LENGTH  cursor on the byte after the key length's digits or on the
 *                                    digit that would overflow; MESK_INDEX_PART_DICT_LENGTH */
MESK_API mesk_parse_index_rc mesk_parse_index(mesk_parse_index_state *state, mesk_string *value);

/* Sets every field of the record to zero: no buffer, cursor 0, part MESK_INDEX_PART_START.
 * Serves mesk_parse_update_state too. */
MESK_API void mesk_parse_index_state_init(mesk_parse_index_state *state);

/* Sets `data` and `length` as the buffer and the cursor to 0; the other fields stay. */
MESK_API void mesk_parse_index_buffer_set(mesk_parse_index_state *state, const char *data,
                                          size_t length);

/* The unparsed rest of the buffer: from the cursor to the end. */
MESK_API mesk_string mesk_parse_index_remaining(const mesk_parse_index_state *state);

/* The update parser reads the same record; `part` holds a mesk_index_part value while the path
 * is read and a mesk_update_part value afterwards. When a value with a length ends exactly at
 * the end of the buffer, `part` stays MESK_UPDATE_PART_VALUE with value_parsed equal to
 * value_length: the separator is still due and the next call steps over it. */
typedef mesk_parse_index_state mesk_parse_update_state;

/* Where the update parser stands after the path; while the path is read, `part` holds a
 * mesk_index_part value. */
typedef enum mesk_update_part {
    MESK_UPDATE_PART_OPERATOR = 12,     /* the operator glyph and the type */
    MESK_UPDATE_PART_VALUE_LENGTH = 13, /* the value length after ":" and its " " */
    MESK_UPDATE_PART_VALUE = 14         /* the value, or further pieces of an announced one */
} mesk_update_part;

/* Results of mesk_parse_update besides the index parser's codes it passes on: for path
 * elements MESK_PARSE_INDEX_LIST, MESK_PARSE_INDEX_STRUCT and MESK_PARSE_INDEX_DICT_FIRST to
 * MESK_PARSE_INDEX_DICT; for errors inside them MESK_PARSE_INDEX_ERR_LIST,
 * MESK_PARSE_INDEX_ERR_STRUCT and MESK_PARSE_INDEX_ERR_KEY_LENGTH. MESK_PARSE_UPDATE_ERR_PART:
 * `part` holds neither a mesk_index_part nor a mesk_update_part value. With
 * MESK_PARSE_UPDATE_OPERATOR `oper` holds the glyph and `value` the type; after OPERATOR_AT_END
 * the cursor is back on the glyph. A whole value may have an announced length of 0.
 * MESK_PARSE_UPDATE_END also stands for input cut right after the glyph. */
#define MESK_PARSE_UPDATE_RC_MAP(XX)                                                               \
    XX(-23, MESK_PARSE_UPDATE_ERR_LENGTH,                                                          \
       "the type's \":\" is not followed by digits and \" \", or the length is too large")         \
    XX(-22, MESK_PARSE_UPDATE_ERR_TYPE, "the type is not followed by \" \" or \":\"")              \
    XX(-21, MESK_PARSE_UPDATE_ERR_OPERATOR, "the byte after the path's \" \" is not a glyph")      \
    XX(-2, MESK_PARSE_UPDATE_ERR_PATH, "the path is not followed by \" \"")                        \
    XX(-1, MESK_PARSE_UPDATE_ERR_PART, "the parser's part holds no part of an update")             \
    XX(1, MESK_PARSE_UPDATE_NEED_MORE,                                                             \
       "the buffer ends inside the path, the operator or the length; more input is needed")        \
    XX(21, MESK_PARSE_UPDATE_OPERATOR, "the operator and the type")                                \
    XX(22, MESK_PARSE_UPDATE_OPERATOR_AT_END, "a type that reaches the end of the buffer, so far") \
    XX(23, MESK_PARSE_UPDATE_VALUE_FIRST, "the first piece of a value with a length")              \
    XX(24, MESK_PARSE_UPDATE_VALUE_MORE, "a further piece of a value, not the last")               \
    XX(25, MESK_PARSE_UPDATE_VALUE_LAST, "the last piece of a value")                              \
    XX(26, MESK_PARSE_UPDATE_VALUE, "a whole value")                                               \
    XX(27, MESK_PARSE_UPDATE_END, "nothing left to read")

typedef enum mesk_parse_update_rc {
    MESK_PARSE_UPDATE_RC_MAP(MESK_ENUMERATOR)
} mesk_parse_update_rc;

/* Reads the next item of a sequence of updates: a path element (through mesk_parse_index on
 * the same record, its codes passed on), the operator into `oper` with the type in `value`, or
 * the value or a piece of it in `value`. Returns a mesk_parse_update_rc or an index code. A
 * value without a length takes the rest of the buffer. Use the index parser's three record
 * operations on the record. After an error:
 *   index errors                    as after mesk_parse_index
 *   MESK_PARSE_UPDATE_ERR_PATH      cursor on the byte after the path; MESK_INDEX_PART_START or
 *                                   MESK_INDEX_PART_ELEMENT
 *   MESK_PARSE_UPDATE_ERR_OPERATOR  cursor on the byte that is not a glyph;
 *                                   MESK_UPDATE_PART_OPERATOR
 *   MESK_PARSE_UPDATE_ERR_TYPE      cursor on the byte after the type; MESK_UPDATE_PART_OPERATOR
 *   MESK_PARSE_UPDATE_ERR_LENGTH    cursor on the byte after ":" when it is no digit, on the
 *                                   byte after the digits or on the digit that would overflow;
 *                                   MESK_UPDATE_PART_VALUE_LENGTH */
MESK_API int32_t mesk_parse_update(mesk_parse_update_state *state, char *oper, mesk_string *value);

/* ==========================================================================================
 * Keywords and families
 *
 * A keyword begins with "_" and consists of parts separated by "_". A keyword that continues
 * another with "_" and further parts belongs to that keyword's family: "_notice" is the family
 * of "_notice_context_enter". Keywords are bytes with a length, never NUL-terminated, and
 * hold no zero bytes.
 *
 * A keyword table is a constant array of mesk_map_entry rows with its row count beside it.
 * It has at most 255 rows, no row carries the value 0, and rows whose keys have the same
 * length stand in ascending byte order (bytes compared as signed 8-bit numbers). A table for
 * inheritance lookups also lists every key before each of its families, so that the most
 * specific row is met first.
 * ========================================================================================== */

/* One row of a keyword table: the keyword, beginning with "_", and the nonzero number it
 * stands for. */
typedef struct mesk_map_entry {
    mesk_string key;
    int64_t value;
} mesk_map_entry;

/* Results of mesk_inherits. */
#define MESK_INHERITS_RC_MAP(XX)                                                                   \
    XX(0, MESK_INHERITS_YES, "the keyword is the family or continues it with \"_\"")               \
    XX(1, MESK_INHERITS_NO, "the keyword does not begin with the family")                          \
    XX(-2, MESK_INHERITS_INVALID, "a keyword is empty or does not begin with \"_\"")               \
    XX(-3, MESK_INHERITS_LONGER, "the family is longer than the keyword")                          \
    XX(-4, MESK_INHERITS_NO_BOUNDARY,                                                              \
       "the keyword begins with the family, but not followed by \"_\"")

typedef enum mesk_inherits_rc {
    MESK_INHERITS_RC_MAP(MESK_ENUMERATOR)
} mesk_inherits_rc;

/* Results of mesk_matches. MESK_MATCHES_NO: the pattern is shorter than the keyword and a part
 * of it is not found in order. */
#define MESK_MATCHES_RC_MAP(XX)                                                                    \
    XX(0, MESK_MATCHES_YES, "the keywords are equal, or the pattern's parts occur in order")       \
    XX(1, MESK_MATCHES_NO, "a part of the shorter pattern does not occur in order")                \
    XX(-2, MESK_MATCHES_INVALID, "a keyword is empty or does not begin with \"_\"")                \
    XX(-3, MESK_MATCHES_LONGER, "the pattern is longer than the keyword")                          \
    XX(-4, MESK_MATCHES_UNEQUAL, "the keywords have the same length but differ")

typedef enum mesk_matches_rc {
    MESK_MATCHES_RC_MAP(MESK_ENUMERATOR)
} mesk_matches_rc;

/* Returns the value of the first row of `table` (`rows` rows) whose key is the keyword, or,
 * when `inherit` is nonzero, whose key is also a family of it; 0 when no row matches or the
 * keyword is shorter than 2 bytes or does not begin with "_". */
MESK_API int64_t mesk_map_lookup(const mesk_map_entry *table, uint64_t rows, const char *keyword,
                                 uint64_t length, int inherit);

/* Tests whether `keyword` inherits from `family`: MESK_INHERITS_YES when it equals the family
 * or continues it with "_", else one of the other mesk_inherits_rc codes. */
MESK_API mesk_inherits_rc mesk_inherits(const char *family, uint64_t family_length,
                                        const char *keyword, uint64_t length);

/* Tests whether the parts of `pattern` occur in the same order among the parts of `keyword`
 * ("_failure_delivery" matches "_failure_unsuccessful_delivery_death"). Keywords of the same
 * length match only when equal (MESK_MATCHES_UNEQUAL otherwise). */
MESK_API mesk_matches_rc mesk_matches(const char *pattern, uint64_t pattern_length,
                                      const char *keyword, uint64_t length);

/* ==========================================================================================
 * Variable and method tables
 *
 * The protocol's vocabulary as constant keyword tables: every row's value is the keyword's
 * id below. Ids are fixed per keyword; 0 means not listed.
 * ========================================================================================== */

/* Routing variables: ids of mesk_rvars. */
typedef enum mesk_rvar_id {
    MESK_RVAR_AMOUNT_FRAGMENTS = 1,
    MESK_RVAR_CONTEXT = 2,
    MESK_RVAR_COUNTER = 3,
    MESK_RVAR_FRAGMENT = 4,
    MESK_RVAR_SOURCE = 5,
    MESK_RVAR_SOURCE_RELAY = 6,
    MESK_RVAR_TAG = 7,
    MESK_RVAR_TAG_RELAY = 8,
    MESK_RVAR_TARGET = 9,
    MESK_RVAR_TARGET_RELAY = 10
} mesk_rvar_id;

/* Variable type families: ids of mesk_var_types (3 is not assigned). */
typedef enum mesk_var_type_id {
    MESK_VAR_TYPE_AMOUNT = 1,
    MESK_VAR_TYPE_COLOR = 2,
    MESK_VAR_TYPE_DATE = 4,
    MESK_VAR_TYPE_DEGREE = 5,
    MESK_VAR_TYPE_DICT = 6,
    MESK_VAR_TYPE_ENTITY = 7,
    MESK_VAR_TYPE_FLAG = 8,
    MESK_VAR_TYPE_LANGUAGE = 9,
    MESK_VAR_TYPE_LIST = 10,
    MESK_VAR_TYPE_NICK = 11,
    MESK_VAR_TYPE_PAGE = 12,
    MESK_VAR_TYPE_STRUCT = 13,
    MESK_VAR_TYPE_TIME = 14,
    MESK_VAR_TYPE_UNIFORM = 15
} mesk_var_type_id;

/* Methods: ids of mesk_methods and slots of mesk_templates (6 is not assigned). */
typedef enum mesk_method_id {
    MESK_METHOD_NONE = 0,
    MESK_METHOD_DATA = 1,
    MESK_METHOD_ECHO = 2,
    MESK_METHOD_ECHO_CONTEXT_ENTER = 3,
    MESK_METHOD_ECHO_CONTEXT_LEAVE = 4,
    MESK_METHOD_ECHO_HELLO = 5,
    MESK_METHOD_FAILURE = 7,
    MESK_METHOD_FAILURE_ALIAS_NONEXISTANT = 8,
    MESK_METHOD_FAILURE_ALIAS_UNAVAILABLE = 9,
    MESK_METHOD_INFO = 10,
    MESK_METHOD_MESSAGE = 11,
    MESK_METHOD_MESSAGE_ACTION = 12,
    MESK_METHOD_NOTICE = 13,
    MESK_METHOD_NOTICE_ALIAS_ADD = 14,
    MESK_METHOD_NOTICE_ALIAS_CHANGE = 15,
    MESK_METHOD_NOTICE_ALIAS_REMOVE = 16,
    MESK_METHOD_NOTICE_CONTEXT_ENTER = 17,
    MESK_METHOD_NOTICE_CONTEXT_LEAVE = 18,
    MESK_METHOD_NOTICE_FRIENDSHIP = 19,
    MESK_METHOD_NOTICE_LINK = 20,
    MESK_METHOD_NOTICE_PEER_CONNECT = 21,
    MESK_METHOD_NOTICE_PEER_DISCONNECT = 22,
    MESK_METHOD_NOTICE_SET = 23,
    MESK_METHOD_NOTICE_UNLINK = 24,
    MESK_METHOD_REQUEST = 25,
    MESK_METHOD_REQUEST_CONTEXT_ENTER = 26,
    MESK_METHOD_REQUEST_CONTEXT_LEAVE = 27,
    MESK_METHOD_REQUEST_FRIENSHIP = 28,
    MESK_METHOD_STATUS = 29,
    MESK_METHOD_STATUS_CONTEXTS_ENTERED = 30,
    MESK_METHOD_STATUS_HELLO = 31,
    MESK_METHOD_WARNING = 32
} mesk_method_id;

/* The routing variables, in plain ascending order (a family before its extensions): for
 * exact lookups. */
MESK_API extern const mesk_map_entry mesk_rvars[];
MESK_API extern const uint64_t mesk_rvars_num; /* 10 */

/* The variable type families; an inheritance lookup gives a variable its family's type. */
MESK_API extern const mesk_map_entry mesk_var_types[];
MESK_API extern const uint64_t mesk_var_types_num; /* 14 */

/* The methods, every key before its families: an inheritance lookup finds the most specific
 * listed method. */
MESK_API extern const mesk_map_entry mesk_methods[];
MESK_API extern const uint64_t mesk_methods_num; /* 31 */

/* Message templates indexed by method id; the slot of a method without one is empty (length
 * 0, data NULL). Placeholders are variable names between "[" and "]", filled by mesk_text. */
MESK_API extern const mesk_string mesk_templates[33];

/* Classifies a method keyword: returns its id (that of the most specific listed family when
 * the keyword itself is not listed, MESK_METHOD_NONE when neither is) and writes the id's
 * family and flags word to *family and *flags on every call (0 and 0 for MESK_METHOD_NONE). */
MESK_API int mesk_method(const char *keyword, uint64_t length, int32_t *family, int32_t *flags);

/* ==========================================================================================
 * Template substitution
 *
 * mesk_text copies a template into the caller's buffer and replaces each placeholder (an
 * opening delimiter, a variable name, a closing delimiter, such as "[_source]") by the value
 * a callback gives for the name. When the buffer is full it stops and resumes on the next
 * call. No NUL is written.
 * ========================================================================================== */

/* The output buffer of a substitution: its capacity in bytes and its first byte. */
typedef struct mesk_text_buffer {
    size_t length;
    char *data;
} mesk_text_buffer;

/* One substitution in progress, owned by the caller. Set cursor and written to 0 (or written
 * to the offset to append at) and the four strings, then call mesk_text until it is done. */
typedef struct mesk_text_state {
    uint64_t cursor;         /* first template byte not yet written to the output */
    uint64_t written;        /* bytes in the buffer: the next output byte goes here */
    mesk_string tmpl;        /* the template; only read */
    mesk_text_buffer buffer; /* written from `written` on, never beyond its capacity */
    mesk_string open_delim;  /* opens a placeholder; not empty */
    mesk_string close_delim; /* closes a placeholder; not empty */
} mesk_text_state;

/* Supplies the value of the variable `name` (inside the template) by filling *value: returns
 * zero or more when it has, negative when it has no value and the placeholder is kept. The
 * value's bytes are copied before the next callback or the return of mesk_text. */
typedef int (*mesk_text_callback)(void *context, const char *name, uint64_t name_length,
                                  mesk_string *value);

/* Results of mesk_text. MESK_TEXT_NO_SUBST: it began at cursor 0, substituted nothing and
 * wrote nothing. MESK_TEXT_COMPLETE: the rest of the template is written and `written` is the
 * length. MESK_TEXT_INCOMPLETE: no room for the next piece; grow the buffer (keeping the bytes
 * written) or take them away and set written to 0, and call again. */
#define MESK_TEXT_RC_MAP(XX)                                                                       \
    XX(-1, MESK_TEXT_NO_SUBST, "nothing to substitute; nothing written")                           \
    XX(0, MESK_TEXT_COMPLETE, "the whole template is written")                                     \
    XX(1, MESK_TEXT_INCOMPLETE, "the buffer is full; more room is needed")

typedef enum mesk_text_rc {
    MESK_TEXT_RC_MAP(MESK_ENUMERATOR)
} mesk_text_rc;

/* Fills the template of `state` into its buffer, calling `callback` with `context` for each
 * placeholder in template order; a placeholder with an empty name or no value stays as it is.
 * On MESK_TEXT_INCOMPLETE, cursor and written are set for the next call. */
MESK_API mesk_text_rc mesk_text(mesk_text_state *state, mesk_text_callback callback, void *context);

/* ==========================================================================================
 * Uniforms
 *
 * A uniform such as "mesk://example:99d/~alice#news" names a host, optionally a port and a
 * transport letter, a resource on that host and a channel of that resource. The parser checks
 * it in one pass and records every part as a position inside the caller's text.
 * ========================================================================================== */

/* Kinds of scheme. MESK_SCHEME_MESK is "mesk" in any case, and also the success result of the
 * parser. */
#define MESK_SCHEME_MAP(XX) XX(0, MESK_SCHEME_MESK, "a well-formed uniform")

typedef enum mesk_scheme {
    MESK_SCHEME_MAP(MESK_ENUMERATOR)
} mesk_scheme;

/* Failures of mesk_uniform_parse, each naming the first part found wrong from the left: a
 * scheme other than "mesk" in any case before the first ":" (or no ":"); an empty host or a
 * byte that cannot stand in one; after the host's ":" neither a digit, "-" nor "g"; a second or
 * misplaced transport letter, or a stray byte; a resource byte outside the resource set and not
 * "#"; a channel byte outside the resource set ("#" included); the two bytes after the scheme's
 * ":" other than "//". */
#define MESK_UNIFORM_RC_MAP(XX)                                                                    \
    XX(-1, MESK_UNIFORM_BAD_SCHEME, "the scheme is not \"mesk:\"")                                 \
    XX(-2, MESK_UNIFORM_BAD_HOST, "the host is empty or holds a byte a host cannot hold")          \
    XX(-3, MESK_UNIFORM_BAD_PORT, "after the host's \":\" comes neither a digit, \"-\" nor \"g\"") \
    XX(-4, MESK_UNIFORM_BAD_TRANSPORT, "a misplaced or second transport letter, or a stray byte")  \
    XX(-5, MESK_UNIFORM_BAD_RESOURCE, "the resource holds a byte it cannot hold")                  \
    XX(-6, MESK_UNIFORM_BAD_CHANNEL, "the channel holds a byte it cannot hold")                    \
    XX(-7, MESK_UNIFORM_BAD_SLASHES, "the scheme's \":\" is not followed by \"//\"")

typedef enum mesk_uniform_rc {
    MESK_UNIFORM_RC_MAP(MESK_ENUMERATOR)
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
 * Result code names and reasons
 *
 * For each family, the *_name function returns the name of a result code as a constant
 * NUL-terminated text ("MESK_PARSE_ERR_TAB" for mesk_parse_rc_name(-4)), or "(unknown)" for a
 * code the family does not have; the *_reason function returns a one-line English reason
 * without a final full stop ("a modifier name or its length is not followed by a tab"), or
 * "unknown result code". The texts are static: never freed, valid for the life of the program.
 * ========================================================================================== */

MESK_API const char *mesk_render_rc_name(int32_t rc);       /* mesk_render_rc */
MESK_API const char *mesk_parse_rc_name(int32_t rc);        /* mesk_parse_rc */
MESK_API const char *mesk_parse_head_rc_name(int32_t rc);   /* mesk_parse_head_rc, and the
                                                               mesk_parse_rc errors */
MESK_API const char *mesk_parse_list_rc_name(int32_t rc);   /* mesk_parse_list_rc */
MESK_API const char *mesk_parse_dict_rc_name(int32_t rc);   /* mesk_parse_dict_rc */
MESK_API const char *mesk_parse_index_rc_name(int32_t rc);  /* mesk_parse_index_rc */
MESK_API const char *mesk_parse_update_rc_name(int32_t rc); /* mesk_parse_update_rc, and the
                                                               index codes it passes on */
MESK_API const char *mesk_inherits_rc_name(int32_t rc);     /* mesk_inherits_rc */
MESK_API const char *mesk_matches_rc_name(int32_t rc);      /* mesk_matches_rc */
MESK_API const char *mesk_text_rc_name(int32_t rc);         /* mesk_text_rc */
/* mesk_uniform_parse: MESK_SCHEME_MESK on success, else a mesk_uniform_rc */
MESK_API const char *mesk_uniform_rc_name(int32_t rc);

MESK_API const char *mesk_render_rc_reason(int32_t rc);       /* mesk_render_rc */
MESK_API const char *mesk_parse_rc_reason(int32_t rc);        /* mesk_parse_rc */
MESK_API const char *mesk_parse_head_rc_reason(int32_t rc);   /* as mesk_parse_head_rc_name */
MESK_API const char *mesk_parse_list_rc_reason(int32_t rc);   /* mesk_parse_list_rc */
MESK_API const char *mesk_parse_dict_rc_reason(int32_t rc);   /* mesk_parse_dict_rc */
MESK_API const char *mesk_parse_index_rc_reason(int32_t rc);  /* mesk_parse_index_rc */
MESK_API const char *mesk_parse_update_rc_reason(int32_t rc); /* mesk_parse_update_rc, and the
                                                                 index codes it passes on */
MESK_API const char *mesk_inherits_rc_reason(int32_t rc);     /* mesk_inherits_rc */
MESK_API const char *mesk_matches_rc_reason(int32_t rc);      /* mesk_matches_rc */
MESK_API const char *mesk_text_rc_reason(int32_t rc);         /* mesk_text_rc */
MESK_API const char *mesk_uniform_rc_reason(int32_t rc);      /* as mesk_uniform_rc_name */

/* The family a result code belongs to, for a program that keeps codes of several families
 * side by side (mesk::error of mesk.hpp does). */
#define MESK_ERROR_SOURCE_MAP(XX)                                                                  \
    XX(0, MESK_ERROR_SOURCE_NONE, "no error")                                                      \
    XX(1, MESK_ERROR_SOURCE_RENDER, "the renderers: a mesk_render_rc")                             \
    XX(2, MESK_ERROR_SOURCE_PARSE, "the packet parser: a mesk_parse_rc")                           \
    XX(3, MESK_ERROR_SOURCE_PARSE_LIST, "the list parser: a mesk_parse_list_rc")                   \
    XX(4, MESK_ERROR_SOURCE_PARSE_DICT, "the dictionary parser: a mesk_parse_dict_rc")             \
    XX(5, MESK_ERROR_SOURCE_PARSE_INDEX, "the index path parser: a mesk_parse_index_rc")           \
    XX(6, MESK_ERROR_SOURCE_PARSE_UPDATE,                                                          \
       "the update parser: a mesk_parse_update_rc or an index code it passes on")                  \
    XX(7, MESK_ERROR_SOURCE_UNIFORM, "the uniform parser: a mesk_uniform_rc")                      \
    XX(8, MESK_ERROR_SOURCE_LAYER,                                                                 \
       "a layer above this API, with codes of its own (mesk::errc in mesk.hpp)")                   \
    XX(9, MESK_ERROR_SOURCE_CHECK, "the packet check: a mesk_packet_check_rc")

typedef enum mesk_error_source {
    MESK_ERROR_SOURCE_MAP(MESK_ENUMERATOR)
} mesk_error_source;

/* The name and reason of `code` in the family `source` (a mesk_error_source): those the
 * family's *_name and *_reason functions give; "(none)" and "no error" for
 * MESK_ERROR_SOURCE_NONE; "(unknown)" and "unknown result code" for MESK_ERROR_SOURCE_LAYER
 * (whose codes the layer names itself) and for a source not listed. */
MESK_API const char *mesk_error_name(int32_t source, int32_t code);
MESK_API const char *mesk_error_reason(int32_t source, int32_t code);

/* Names and descriptions of the other printed enumerations: the *_name function returns the
 * enumerator's name ("MESK_PART_BODY" for mesk_part_name(4)), or "(unknown)" for a value the
 * enumeration does not have; the *_description function returns its one-line description from
 * the enumeration's list ("the body"), or "unknown value". Static texts, as above. */
MESK_API const char *mesk_part_name(int32_t part);                  /* mesk_part */
MESK_API const char *mesk_part_description(int32_t part);           /* mesk_part */
MESK_API const char *mesk_packet_place_name(int32_t place);         /* mesk_packet_place */
MESK_API const char *mesk_packet_place_description(int32_t place);  /* mesk_packet_place */
MESK_API const char *mesk_packet_field_name(int32_t field);         /* mesk_packet_field */
MESK_API const char *mesk_packet_field_description(int32_t field);  /* mesk_packet_field */
MESK_API const char *mesk_error_source_name(int32_t source);        /* mesk_error_source */
MESK_API const char *mesk_error_source_description(int32_t source); /* mesk_error_source */

/* ==========================================================================================
 * Support routines
 * ========================================================================================== */

/* The version of the library linked at run time, which can differ from the MESK_VERSION_*
 * macros a program was compiled with when the library is shared: "0.1.0" (a static text) and
 * major * 10000 + minor * 100 + patch, as MESK_VERSION. */
MESK_API const char *mesk_version(void);
MESK_API uint32_t mesk_version_number(void);

/* Returns the first occurrence of the needle in the haystack, or NULL when there is none. An
 * empty needle, an empty haystack or a needle longer than the haystack finds nothing (unlike
 * the C library's memmem, which finds an empty needle at the start). */
MESK_API const char *mesk_memmem(const char *haystack, size_t haystack_length, const char *needle,
                                 size_t needle_length);

/* Writes `value` in `base` (2 to 36; any other base means 10) with lowercase letters and a
 * leading "-" for negative values, followed by a NUL, and returns the number of characters
 * without the NUL. With a NULL buffer it only counts. The buffer holds the count plus one. */
MESK_API int32_t mesk_itoa(int32_t value, char *buffer, int32_t base);

/* The same function under its unprefixed name, kept for callers that use it. It is a weak
 * symbol, so a program's own itoa takes its place at link time; define MESK_NO_ITOA before
 * including this header to leave the declaration out when it clashes with yours. */
#ifndef MESK_NO_ITOA
MESK_API int32_t itoa(int32_t value, char *buffer, int32_t base);
#endif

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
