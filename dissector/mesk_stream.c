/*
 * mesk_stream.c: one packet at a time through the library's event parser, as offsets.
 */
#include "mesk_stream.h"

#include <string.h>

/* The offset of `p` in `base`, or `fallback` when the parser gave no position. */
static size_t offset_of(const char *base, const char *p, size_t fallback) {
    return p != NULL ? (size_t)(p - base) : fallback;
}

static mesk_stream_span span_of(const char *base, mesk_string s, size_t fallback) {
    mesk_stream_span span;
    span.offset = offset_of(base, s.data, fallback);
    span.length = s.length;
    return span;
}

static size_t span_end(mesk_stream_span span) {
    return span.offset + span.length;
}

/* A modifier line: the glyph before the name, up to the newline after the value (which a whole
 * modifier event has always read). */
static mesk_stream_item modifier_item(int kind, const char *data, char oper, mesk_string name,
                                      mesk_string value, size_t cursor) {
    mesk_stream_item item;
    memset(&item, 0, sizeof item);
    item.kind = kind;
    item.glyph = oper;
    item.name = span_of(data, name, cursor);
    item.value = span_of(data, value, span_end(item.name));
    item.whole.offset = item.name.offset > 0 ? item.name.offset - 1 : 0;
    item.whole.length = cursor - item.whole.offset;
    return item;
}

static void emit(mesk_stream_visitor visit, void *context, const mesk_stream_item *item) {
    if (visit != NULL) visit(context, item);
}

/* What a stop inside the packet lets us say of the bytes still missing. In a body under a
 * content length the packet is the rest of the content and the terminator line, "|\n" (TCP
 * reassembly wants the exact count: asking again for the last byte shows the packet in several
 * frames); only a packet whose content ends in "\n|", which the parser takes as the
 * terminator's bar, ends a byte sooner. Before the body the count is no bound: a terminator
 * line where the method would stand ends the packet whatever the length said. An entity value
 * with an announced length still lacks its rest and the newline after it. */
static size_t bytes_needed(const mesk_parse_state *state, uint64_t content_start, size_t have) {
    if (state->part == MESK_PART_BODY && state->content_length_found &&
        content_start != UINT64_MAX) {
        uint64_t content = state->content_length;
        if (content > UINT64_MAX - content_start - 2) return SIZE_MAX;
        uint64_t total = content_start + content + 2;
        if (total > have) return total - have > SIZE_MAX ? SIZE_MAX : (size_t)(total - have);
        return 0;
    }
    if (state->part == MESK_PART_ENTITY_HEADER && state->value_length_found &&
        state->value_parsed < state->value_length) {
        uint64_t rest = state->value_length - state->value_parsed;
        return rest >= SIZE_MAX ? SIZE_MAX : (size_t)rest + 1;
    }
    return 0;
}

void mesk_stream_read(const char *data, size_t length, mesk_stream_visitor visit, void *context,
                      mesk_stream_result *result) {
    mesk_parse_state state;
    mesk_parse_state_init(&state, 0);
    mesk_parse_buffer_set(&state, data, length);
    memset(result, 0, sizeof *result);

    uint64_t content_start = UINT64_MAX;
    mesk_stream_item entity; /* an entity value handed out in pieces */
    mesk_stream_item body;
    memset(&entity, 0, sizeof entity);
    memset(&body, 0, sizeof body);
    int method_seen = 0;

    for (;;) {
        uint64_t digits = 0;
        uint64_t line = mesk_parse_length_line(&state, &digits);
        uint64_t before = state.cursor;
        uint8_t had_length = state.content_length_found;
        char oper = 0;
        mesk_string name = {0, NULL};
        mesk_string value = {0, NULL};
        mesk_parse_rc rc = mesk_parse(&state, &oper, &name, &value);
        size_t cursor = (size_t)state.cursor;

        if (line != UINT64_MAX && content_start == UINT64_MAX &&
            state.part > MESK_PART_LENGTH_LINE && rc >= MESK_PARSE_NEED_MORE) {
            /* The call read the content-length line: the content starts after its newline. */
            content_start = before + line + digits + 1;
            if (!had_length && state.content_length_found) {
                mesk_stream_item item;
                memset(&item, 0, sizeof item);
                item.kind = MESK_STREAM_CONTENT_LENGTH;
                item.whole.offset = (size_t)(before + line);
                item.whole.length = (size_t)digits;
                item.value = item.whole;
                item.number = state.content_length;
                emit(visit, context, &item);
            }
        }

        if (rc < 0) {
            result->status = MESK_STREAM_FAULT;
            result->code = rc;
            result->offset = cursor;
            return;
        }
        if ((rc >= MESK_PARSE_BODY_FIRST && rc <= MESK_PARSE_PACKET_DONE) && !method_seen &&
            name.length > 0) {
            mesk_stream_item item;
            memset(&item, 0, sizeof item);
            item.kind = MESK_STREAM_METHOD;
            item.name = span_of(data, name, before);
            item.whole = item.name;
            emit(visit, context, &item);
            method_seen = 1;
        }
        switch (rc) {
        case MESK_PARSE_NEED_MORE:
            result->status = MESK_STREAM_NEED_MORE;
            result->code = state.part;
            result->needed = bytes_needed(&state, content_start, length);
            return;
        case MESK_PARSE_ROUTING_MODIFIER: {
            mesk_stream_item item =
                modifier_item(MESK_STREAM_ROUTING, data, oper, name, value, cursor);
            emit(visit, context, &item);
            break;
        }
        case MESK_PARSE_STATE_QUESTION:
        case MESK_PARSE_STATE_EQUALS: {
            mesk_stream_item item;
            memset(&item, 0, sizeof item);
            item.kind = MESK_STREAM_STATE;
            item.glyph = oper;
            /* The call stops on the newline after the glyph. */
            item.whole.offset = cursor >= 1 ? cursor - 1 : 0;
            item.whole.length = cursor - item.whole.offset;
            item.value = item.whole;
            emit(visit, context, &item);
            break;
        }
        case MESK_PARSE_ENTITY_MODIFIER: {
            mesk_stream_item item =
                modifier_item(MESK_STREAM_ENTITY, data, oper, name, value, cursor);
            emit(visit, context, &item);
            break;
        }
        case MESK_PARSE_ENTITY_FIRST:
            entity = modifier_item(MESK_STREAM_ENTITY, data, oper, name, value, cursor);
            break;
        case MESK_PARSE_ENTITY_MORE:
        case MESK_PARSE_ENTITY_LAST:
            entity.value.length =
                span_end(span_of(data, value, span_end(entity.value))) - entity.value.offset;
            entity.whole.length = cursor - entity.whole.offset;
            if (rc == MESK_PARSE_ENTITY_LAST) emit(visit, context, &entity);
            break;
        case MESK_PARSE_BODY_FIRST:
        case MESK_PARSE_BODY:
            memset(&body, 0, sizeof body);
            body.kind = MESK_STREAM_BODY;
            body.value = span_of(data, value, cursor);
            body.whole = body.value;
            if (rc == MESK_PARSE_BODY && body.value.length > 0) emit(visit, context, &body);
            break;
        case MESK_PARSE_BODY_MORE:
        case MESK_PARSE_BODY_LAST:
            body.value.length =
                span_end(span_of(data, value, span_end(body.value))) - body.value.offset;
            body.whole = body.value;
            if (rc == MESK_PARSE_BODY_LAST && body.value.length > 0) emit(visit, context, &body);
            break;
        case MESK_PARSE_PACKET_DONE:
            result->status = MESK_STREAM_PACKET;
            result->length = cursor;
            return;
        default: break;
        }
    }
}

int mesk_stream_looks_like(const char *data, size_t length) {
    mesk_parse_state state;
    mesk_parse_state_init(&state, 0);
    mesk_parse_buffer_set(&state, data, length);
    char oper = 0;
    mesk_string name = {0, NULL};
    mesk_string value = {0, NULL};
    if (mesk_parse(&state, &oper, &name, &value) != MESK_PARSE_ROUTING_MODIFIER) return 0;
    for (size_t i = (size_t)state.cursor; i + 2 <= length; i++) {
        if (data[i] == '|' && data[i + 1] == '\n' && data[i - 1] == '\n') return 1;
    }
    return 0;
}

/* The placeholders' values: the first entity modifier of the name, else the first routing
 * modifier of that name, as mesk decode fills its texts. */
typedef struct template_values {
    const char *packet;
    const mesk_stream_item *items;
    size_t count;
} template_values;

static const mesk_stream_item *find_modifier(const template_values *values, int kind,
                                             const char *name, uint64_t name_length) {
    for (size_t i = 0; i < values->count; i++) {
        const mesk_stream_item *item = &values->items[i];
        if (item->kind == kind && item->name.length == name_length &&
            memcmp(values->packet + item->name.offset, name, (size_t)name_length) == 0)
            return item;
    }
    return NULL;
}

static int template_value(void *context, const char *name, uint64_t name_length,
                          mesk_string *value) {
    const template_values *values = (const template_values *)context;
    const mesk_stream_item *item = find_modifier(values, MESK_STREAM_ENTITY, name, name_length);
    if (item == NULL) item = find_modifier(values, MESK_STREAM_ROUTING, name, name_length);
    if (item == NULL) return -1;
    value->data = values->packet + item->value.offset;
    value->length = item->value.length;
    return 0;
}

int mesk_stream_template(int method_id, const char *packet, const mesk_stream_item *items,
                         size_t count, char *out, size_t capacity, size_t *written) {
    *written = 0;
    if (method_id <= 0 || method_id >= (int)(sizeof mesk_templates / sizeof mesk_templates[0]) ||
        mesk_templates[method_id].length == 0)
        return 0;
    template_values values = {packet, items, count};
    mesk_text_state state;
    memset(&state, 0, sizeof state);
    state.tmpl = mesk_templates[method_id];
    state.buffer.data = out;
    state.buffer.length = capacity;
    state.open_delim.data = "[";
    state.open_delim.length = 1;
    state.close_delim.data = "]";
    state.close_delim.length = 1;
    switch (mesk_text(&state, template_value, &values)) {
    case MESK_TEXT_COMPLETE: *written = (size_t)state.written; return 1;
    case MESK_TEXT_NO_SUBST:
        if (state.tmpl.length <= capacity) {
            memcpy(out, state.tmpl.data, state.tmpl.length);
            *written = state.tmpl.length;
            return 1;
        }
        break;
    default: break;
    }
    /* Out of room: the template with every placeholder replaced by the longest value. */
    size_t longest = 0;
    for (size_t i = 0; i < count; i++)
        if (items[i].value.length > longest) longest = items[i].value.length;
    size_t placeholders = 0;
    for (size_t i = 0; i < state.tmpl.length; i++)
        placeholders += state.tmpl.data[i] == '[';
    *written = state.tmpl.length + placeholders * longest;
    return -1;
}
