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

/* ==========================================================================================
 * List and dictionary rendering
 *
 * Each renderer writes the record's text into the first `length` bytes of `buffer`; no NUL is
 * added. The computed lengths of the record and of everything in it must be current. On
 * MESK_RENDER_ERR_BUFFER (buffer shorter than the record's length) the buffer is untouched.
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

/* MESK_SECTION_PACKET_PARSER */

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
 * again.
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

/* Results of mesk_parse_list. */
typedef enum mesk_parse_list_rc {
    MESK_PARSE_LIST_ERR_LENGTH = -5,    /* a length not followed by " " or "|" */
    MESK_PARSE_LIST_ERR_TYPE = -4,      /* "=" without a name; a type not ended well */
    MESK_PARSE_LIST_ERR_DELIMITER = -3, /* where an element must begin, the byte is not "|" */
    MESK_PARSE_LIST_ERR_PART = -1,      /* `part` is outside 0 to 5 */
    MESK_PARSE_LIST_NEED_MORE = 1,      /* cut after "=" or in a length; rewound */
    MESK_PARSE_LIST_TYPE = 2,           /* the list's type keyword, in `type` */
    MESK_PARSE_LIST_ELEMENT_FIRST = 3,  /* first piece of an announced value */
    MESK_PARSE_LIST_ELEMENT_MORE = 4,   /* a further piece, not the last */
    MESK_PARSE_LIST_ELEMENT_LAST = 5,   /* the last piece */
    MESK_PARSE_LIST_ELEMENT = 6,        /* a whole element: `type` and `value`, either empty */
    MESK_PARSE_LIST_ELEMENT_AT_END = 7, /* an element reaching the end, provisional */
    MESK_PARSE_LIST_END = 8             /* nothing left to read; also a type at the end */
} mesk_parse_list_rc;

/* The list parser's record; the caller owns it, one per list value. */
typedef struct mesk_parse_list_state {
    mesk_string buffer;         /* the caller's bytes; never owned */
    uint64_t cursor;            /* offset of the next byte to examine */
    uint64_t element_start;     /* where the cursor returns when the field being read is cut */
    uint64_t value_length;      /* announced length of the value being handed out */
    uint64_t value_parsed;      /* bytes of that value handed out so far */
    mesk_list_part part;        /* where the parser stands */
    uint8_t value_length_found; /* value_length holds the current element's announced length */
} mesk_parse_list_state;

/* Reads the next item of the list: the type, an element or a piece of one. `type` receives the
 * list's or the element's type (calls that begin in part 4 or 5 leave it untouched, so it keeps
 * the current element's type); `value` the element's value or piece. Returns the event. */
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

/* Results of mesk_parse_dict. */
typedef enum mesk_parse_dict_rc {
    MESK_PARSE_DICT_ERR_VALUE_LENGTH = -8, /* a value length not followed by " " or "{" */
    MESK_PARSE_DICT_ERR_VALUE_TYPE = -7,   /* "=" without a name, or a type not ended well */
    MESK_PARSE_DICT_ERR_KEY_LENGTH = -4,   /* key length digits not followed by " " */
    MESK_PARSE_DICT_ERR_DELIMITER = -3,    /* where an entry must begin, the byte is not "{" */
    MESK_PARSE_DICT_ERR_PART = -1,         /* `part` is outside 0 to 8 */
    MESK_PARSE_DICT_NEED_MORE = 1,         /* cut in an entry's head or unlengthed key */
    MESK_PARSE_DICT_TYPE = 2,              /* the dictionary's type keyword, in `type` */
    MESK_PARSE_DICT_KEY_FIRST = 3,         /* first piece of a key with a length */
    MESK_PARSE_DICT_KEY_MORE = 4,          /* a further piece of that key, not the last */
    MESK_PARSE_DICT_KEY_LAST = 5,          /* the last piece of that key */
    MESK_PARSE_DICT_KEY = 6,               /* a whole key, possibly empty */
    MESK_PARSE_DICT_VALUE_FIRST = 7,       /* first piece of an announced value */
    MESK_PARSE_DICT_VALUE_MORE = 8,        /* a further piece of that value, not the last */
    MESK_PARSE_DICT_VALUE_LAST = 9,        /* the last piece of that value */
    MESK_PARSE_DICT_VALUE = 10,            /* a whole entry value: `type` and `value` */
    MESK_PARSE_DICT_VALUE_AT_END = 11,     /* a value reaching the end, provisional */
    MESK_PARSE_DICT_END = 12               /* nothing left to read; also a type at the end */
} mesk_parse_dict_rc;

/* The dictionary parser's record; the counters serve the key, then the entry's value. */
typedef struct mesk_parse_dict_state {
    mesk_string buffer;
    uint64_t cursor;
    uint64_t element_start;
    uint64_t value_length;
    uint64_t value_parsed;
    mesk_dict_part part;
    uint8_t value_length_found;
} mesk_parse_dict_state;

/* Reads the next item of the dictionary: the type, a key or a piece of one, or an entry value
 * or a piece of one; keys and values arrive in `value`, value types in `type` (calls that begin
 * in part 7 or 8 leave it untouched). A key written without its length loses the one " " that
 * the writer puts before it. Returns the event. */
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

/* Results of mesk_parse_index. */
typedef enum mesk_parse_index_rc {
    MESK_PARSE_INDEX_ERR_KEY_LENGTH = -5, /* key length digits not followed by " " */
    MESK_PARSE_INDEX_ERR_STRUCT = -4,     /* "." not followed by a name character */
    MESK_PARSE_INDEX_ERR_LIST = -3,       /* "#" not followed by a digit */
    MESK_PARSE_INDEX_ERR_ELEMENT = -2,    /* the byte begins no element; only element_start and
                                             `value` changed, so the path may end here */
    MESK_PARSE_INDEX_ERR_PART = -1,       /* `part` is outside 0 to 5 */
    MESK_PARSE_INDEX_NEED_MORE = 1,       /* cut inside an element */
    MESK_PARSE_INDEX_LIST = 3,            /* a list position, in value.length (no data) */
    MESK_PARSE_INDEX_LIST_AT_END = 4,     /* a position reaching the end, provisional */
    MESK_PARSE_INDEX_STRUCT = 5,          /* a member name, without the "." */
    MESK_PARSE_INDEX_STRUCT_AT_END = 6,   /* a member name reaching the end, provisional */
    MESK_PARSE_INDEX_DICT_FIRST = 7,      /* first piece of a key with a length */
    MESK_PARSE_INDEX_DICT_MORE = 8,       /* a further piece of that key, not the last */
    MESK_PARSE_INDEX_DICT_LAST = 9,       /* the last piece of that key */
    MESK_PARSE_INDEX_DICT = 10,           /* a whole dictionary key, possibly empty */
    MESK_PARSE_INDEX_END = 11             /* nothing left to read */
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
    mesk_index_part part; /* for the update parser also a mesk_update_part value */
    uint8_t value_length_found;
} mesk_parse_index_state;

/* Reads the next element of an index path into `value`: a position (in value.length), a member
 * name or a key or a piece of one. A key written without its length loses one leading " ".
 * Returns the event. */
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

/* Where the update parser stands after the path (0 to 5 are the index parser's parts). */
typedef enum mesk_update_part {
    MESK_UPDATE_PART_OPERATOR = 12,     /* the operator glyph and the type */
    MESK_UPDATE_PART_VALUE_LENGTH = 13, /* the value length after ":" and its " " */
    MESK_UPDATE_PART_VALUE = 14         /* the value, or further pieces of an announced one */
} mesk_update_part;

/* Results of mesk_parse_update besides the index parser's codes it passes on (3, 5, 7 to 10
 * for path elements; -3 to -5 for errors inside them). */
typedef enum mesk_parse_update_rc {
    MESK_PARSE_UPDATE_ERR_LENGTH = -23,     /* ":" not followed by digits and " " */
    MESK_PARSE_UPDATE_ERR_TYPE = -22,       /* the type is not followed by " " or ":" */
    MESK_PARSE_UPDATE_ERR_OPERATOR = -21,   /* the byte after the path's " " is no glyph */
    MESK_PARSE_UPDATE_ERR_PATH = -2,        /* the path is not followed by " " */
    MESK_PARSE_UPDATE_ERR_PART = -1,        /* `part` is outside 0 to 5 and 12 to 14 */
    MESK_PARSE_UPDATE_NEED_MORE = 1,        /* cut in the path, after its " ", in the length */
    MESK_PARSE_UPDATE_OPERATOR = 21,        /* `oper` holds the glyph, `value` the type */
    MESK_PARSE_UPDATE_OPERATOR_AT_END = 22, /* the type reaches the end; back on the glyph */
    MESK_PARSE_UPDATE_VALUE_FIRST = 23,     /* first piece of an announced value */
    MESK_PARSE_UPDATE_VALUE_MORE = 24,      /* a further piece, not the last */
    MESK_PARSE_UPDATE_VALUE_LAST = 25,      /* the last piece */
    MESK_PARSE_UPDATE_VALUE = 26,           /* a whole value (also of announced length 0) */
    MESK_PARSE_UPDATE_END = 27              /* nothing left to read; also cut after the glyph */
} mesk_parse_update_rc;

/* Reads the next item of a sequence of updates: a path element (through mesk_parse_index on
 * the same record, its codes passed on), the operator into `oper` with the type in `value`, or
 * the value or a piece of it in `value`. Returns a mesk_parse_update_rc or an index code. A
 * value without a length takes the rest of the buffer. Use the index parser's three record
 * operations on the record. */
MESK_API int32_t mesk_parse_update(mesk_parse_update_state *state, char *oper, mesk_string *value);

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
