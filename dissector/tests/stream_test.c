/* The dissector's stream code: what mesk_stream_read says of whole, cut and bad packets, the
 * items it hands out, the heuristic's test and the filled templates, as tables of cases. */
#include <stdio.h>
#include <string.h>

#include "mesk_stream.h"

/* Runs tables of small packets through the stream code and counts the comparisons that fail. Each
   group reads its inputs with strlen lengths and passes the outcome to check, which goes on after
   a failure so that one run shows every broken case. The read cases turn items into text through
   append_item, while the template cases store them through collect and hand them to
   mesk_stream_template. The two counters are shared by all groups, and main turns them into the
   summary and the exit status. */
static int failures;
static int checks;

/* Prints the failed case on one line, with newlines and tabs written as escapes. */
static void check(int ok, const char *what, const char *input) {
    checks++;
    if (!ok) {
        failures++;
        printf("FAIL: %s, for \"", what);
        /* The format is chosen per character. For a newline or tab it has no conversion, and the
           extra argument is ignored, which C permits. */
        for (const char *p = input; *p; p++)
            printf(*p == '\n' ? "\\n" : *p == '\t' ? "\\t" : "%c", *p);
        printf("\"\n");
    }
}

/* The items as text: one "kind glyph name=value;" per item. */
typedef struct items_text {
    /* Items carry offsets, not pointers, so the visitor needs the start of the packet to find
       names and values. */
    const char *packet;
    char text[512];
    size_t used;
} items_text;

static void append_item(void *context, const mesk_stream_item *item) {
    /* Indexed by item->kind, so the order must follow the numbering of the MESK_STREAM_ kinds; a
       new kind needs a new entry here. */
    static const char *const kinds[] = {"?",      "routing", "length", "state",
                                        "entity", "method",  "body"};
    items_text *out = (items_text *)context;
    /* An item without a glyph gets '-', and a missing name or value prints as nothing. A state
       item "=" therefore reads "state ===;": its glyph, the separator, then its value. */
    int n = snprintf(out->text + out->used, sizeof out->text - out->used, "%s %c%.*s=%.*s;",
                     kinds[item->kind], item->glyph ? item->glyph : '-', (int)item->name.length,
                     out->packet + item->name.offset, (int)item->value.length,
                     out->packet + item->value.offset);
    /* snprintf returns the length it wanted, so `used` moves on only if the whole item and its
       terminator fit. With 12 bytes left, an item of 12 characters does not count, and the next
       one overwrites it. */
    if (n > 0 && (size_t)n < sizeof out->text - out->used) out->used += (size_t)n;
}

static const struct {
    const char *input;
    int status;
    /* For the cut case ending in "one", 11 + 9 + 3 = 23 of the 30 bytes are there; 7 remain, and
       the terminator adds 2, so 9 are needed. Zero stands for an unknown shortage. */
    size_t number; /* PACKET: length; NEED_MORE: needed; FAULT: offset */
    int32_t code;  /* FAULT: the parser's code */
    const char *items;
} reads[] = {
    {"|\n", MESK_STREAM_PACKET, 2, 0, ""},
    {":_target\tx\n|\n", MESK_STREAM_PACKET, 13, 0, "routing :_target=x;"},
    {":_target\tx\n|\n:_more", MESK_STREAM_PACKET, 13, 0, "routing :_target=x;"},
    {":_target\tx\n\n_message\nhi\n|\n", MESK_STREAM_PACKET, 26, 0,
     "routing :_target=x;method -_message=;body -=hi;"},
    {":_target\tx\n30\n:_nick\tbob\n_message\none\n|\ntwo\n|\n", MESK_STREAM_PACKET, 46, 0,
     "routing :_target=x;length -=30;entity :_nick=bob;method -_message=;body -=one\n|\ntwo;"},
    {":_s\ta\n\n=\n=_nick\tb\n_notice\n|\n", MESK_STREAM_PACKET, 28, 0,
     "routing :_s=a;state ===;entity =_nick=b;method -_notice=;"},
    {":_s\ta\n\n?\n|\n", MESK_STREAM_PACKET, 11, 0, "routing :_s=a;state ?=?;"},
    {":_s\ta\n22\n:_note 7\tx\ny\nzzz\n_m\nb\n|\n", MESK_STREAM_PACKET, 33, 0,
     "routing :_s=a;length -=22;entity :_note=x\ny\nzzz;method -_m=;body -=b;"},
    /* Cut: under a content length in the body the exact rest, "|\n" included. */
    {":_target\tx\n30\n:_nick\tbob\n_message\none", MESK_STREAM_NEED_MORE, 9, MESK_PART_BODY, ""},
    {":_target\tx\n30\n:_nick\tbob\n_message\n", MESK_STREAM_NEED_MORE, 12, MESK_PART_BODY, ""},
    {":_target\tx\n", MESK_STREAM_NEED_MORE, 0, MESK_PART_ROUTING_HEADER, ""},
    {":_target\tx\n\n_message\nhi\n", MESK_STREAM_NEED_MORE, 0, MESK_PART_METHOD_LINE, ""},
    {"", MESK_STREAM_NEED_MORE, 0, MESK_PART_ROUTING_HEADER, ""},
    /* Bad: the library's code and the offset of the faulty byte. */
    {":_target 25\tx\n|\n", MESK_STREAM_FAULT, 8, MESK_PARSE_ERR_TAB, ""},
    {":_s\ta\nx\n", MESK_STREAM_FAULT, 6, MESK_PARSE_ERR_END, ""},
    {":_s\ta\n2\n:_n\tv\n_m\n|\n", MESK_STREAM_FAULT, 17, MESK_PARSE_ERR_END, ""},
    {":\tx\n|\n", MESK_STREAM_FAULT, 1, MESK_PARSE_ERR_NAME, ""},
};

static void test_reads(void) {
    for (size_t i = 0; i < sizeof reads / sizeof reads[0]; i++) {
        const char *input = reads[i].input;
        /* The text starts empty, so a packet without items, such as a lone terminator line,
           compares equal to "". */
        items_text items = {input, "", 0};
        mesk_stream_result result;
        mesk_stream_read(input, strlen(input), append_item, &items, &result);
        check(result.status == reads[i].status, "status", input);
        /* The status decides which result field the table's number is held against. Items are
           compared only for whole packets; cut and faulty ones have their code compared instead. */
        size_t number = result.status == MESK_STREAM_PACKET      ? result.length
                        : result.status == MESK_STREAM_NEED_MORE ? result.needed
                                                                 : result.offset;
        check(number == reads[i].number, "length, bytes needed or fault offset", input);
        if (result.status != MESK_STREAM_PACKET)
            check(result.code == reads[i].code, "code or part", input);
        else
            check(strcmp(items.text, reads[i].items) == 0, "items", input);
    }
}

/* The answer is compared with ==, so the function has to return exactly 1 or 0. */
static const struct {
    const char *input;
    int looks;
} heuristics[] = {
    {":_target\tx\n|\n", 1},
    {":_target\tx\n\n_message\nhi\n|\n", 1},
    {":_target\tx\n", 0},       /* no terminator line */
    {"|\n", 0},                 /* no modifier first */
    {"GET / HTTP/1.0\n|\n", 0}, /* not a modifier line */
    {":_target\tx|\n", 0},      /* a bar, not alone on its line */
    {"", 0},
};

static void test_heuristic(void) {
    for (size_t i = 0; i < sizeof heuristics / sizeof heuristics[0]; i++)
        check(mesk_stream_looks_like(heuristics[i].input, strlen(heuristics[i].input)) ==
                  heuristics[i].looks,
              "the heuristic's answer", heuristics[i].input);
}

static const struct {
    const char *packet;
    const char *text; /* NULL: the method has no template */
} templates[] = {
    {":_source\ta\n:_context\tb\n\n_notice_context_enter\n|\n", "a enters b"},
    /* An entity modifier of the name goes before a routing one. */
    {":_source\ta\n:_context\tb\n\n:_source\te\n_notice_context_enter\n|\n", "e enters b"},
    /* A placeholder without a value stays. */
    {":_source\ta\n\n_notice_context_enter\n|\n", "a enters [_context]"},
    {":_s\ta\n\n=\n=_nick_old\tal\n=_nick_new\talicia\n_notice_alias_change\n|\n",
     "al is now known as alicia"},
    {":_source\ta\n\n_message\nhi\n|\n", NULL},
};

/* Keeps copies of the items, because the template is filled after the read has finished. */
typedef struct collected {
    mesk_stream_item items[16];
    size_t count;
} collected;

static void collect(void *context, const mesk_stream_item *item) {
    collected *c = (collected *)context;
    /* Items past the sixteenth are dropped, so a case with more would test the template on an
       incomplete list. */
    if (c->count < 16) c->items[c->count++] = *item;
}

static void test_templates(void) {
    for (size_t i = 0; i < sizeof templates / sizeof templates[0]; i++) {
        const char *packet = templates[i].packet;
        collected c = {{{0}}, 0};
        mesk_stream_result result;
        mesk_stream_read(packet, strlen(packet), collect, &c, &result);
        int id = 0;
        /* Finds the method item and looks up its id, as the dissector does. The id stays 0 if the
           packet has no method. */
        for (size_t k = 0; k < c.count; k++) {
            if (c.items[k].kind != MESK_STREAM_METHOD) continue;
            int32_t family = 0, flags = 0;
            id = mesk_method(packet + c.items[k].name.offset, c.items[k].name.length, &family,
                             &flags);
        }
        /* Room for the longest expected text, "al is now known as alicia" with 25 characters; a
           longer case needs a larger buffer. */
        char out[64];
        size_t written = 0;
        int rc = mesk_stream_template(id, packet, c.items, c.count, out, sizeof out, &written);
        if (templates[i].text == NULL) {
            check(rc == 0, "no template", packet);
            continue;
        }
        /* The lengths are compared before the bytes, so memcmp never reads past the expected
           string, and `out` need not be terminated. */
        check(rc == 1 && written == strlen(templates[i].text) &&
                  memcmp(out, templates[i].text, written) == 0,
              "the filled template", packet);
        /* Too little room: no byte past it, and a room that suffices is named. */
        char small[4] = {'#', '#', '#', '#'};
        /* Only 3 of the 4 bytes are offered, so the last '#' shows whether anything was written
           past the limit. This works because each expected text is longer than 3 characters; a
           shorter one could fit and would not return -1. */
        rc = mesk_stream_template(id, packet, c.items, c.count, small, 3, &written);
        check(rc == -1 && written >= strlen(templates[i].text) && small[3] == '#',
              "the room a template needs", packet);
    }
}

int main(void) {
    test_reads();
    test_heuristic();
    test_templates();
    printf("%d passed, %d failed\n", checks - failures, failures);
    /* The status is 1 for any number of failures, so a large count cannot wrap around to 0. */
    return failures != 0;
}
