/* The public header compiles as C99 and the library links and runs from C. */
#include <mesk.h>

#include <stdio.h>
#include <string.h>

/* Drives the library through its plain C interface and compares results with values worked out by
   hand. A packet is rendered into a local buffer and compared with a literal, and that literal is
   then parsed in two pieces; lookups, text substitution, uniforms, lists, dictionaries, updates
   and the header's own tables follow. A failed check adds to the one counter below and the run
   goes on, so one run can report several failures, and main turns the counter into the exit
   status. Calls on one parser state depend on their order, since each goes on where the last
   stopped. */
static int failures = 0;

/* The condition is evaluated exactly once, which matters because many conditions are parser calls
   that move the state forward. The do-while(0) makes the macro one statement, so it stays correct
   under an if without braces. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static mesk_modifier make_modifier(char oper, const char *name, const char *value,
                                   mesk_length_mode flag) {
    /* The record only borrows both strings: the pointers are stored and the terminators are not
       counted. The arguments must therefore outlive the modifier, as the string literals passed by
       main do. */
    mesk_modifier m;
    m.oper = oper;
    m.name.length = strlen(name);
    m.name.data = name;
    m.value.length = strlen(value);
    m.value.data = value;
    m.flag = flag;
    return m;
}

static int give_source(void *context, const char *name, uint64_t length, mesk_string *value) {
    /* The name points into the template and has no terminator, so its length is compared first and
       memcmp then reads exactly 7 bytes. A negative return makes mesk_text leave the placeholder
       in the text as it stands. */
    if (length != 7 || memcmp(name, "_source", 7) != 0) return -1;
    value->data = (const char *)context;
    value->length = strlen(value->data);
    return 0;
}

/* The worked example of the parser in two pieces, joined as a caller joins them. */
static void parse_in_two_pieces(const char *packet, size_t cut) {
    /* Holds the unread rest plus the second piece. With a 47-byte packet cut at 35 that is 5 + 12
       = 17 bytes; a longer packet needs a larger array. */
    char joined[64];
    mesk_parse_state state;
    mesk_string name, value, rest;
    char oper = 0;
    size_t length = strlen(packet);

    mesk_parse_state_init(&state, 0);
    mesk_parse_buffer_set(&state, packet, cut);
    CHECK(mesk_parse(&state, &oper, &name, &value) == MESK_PARSE_ROUTING_MODIFIER);
    CHECK(oper == ':' && name.length == 7 && memcmp(value.data, "room", 4) == 0);
    CHECK(mesk_parse(&state, &oper, &name, &value) == MESK_PARSE_ENTITY_MODIFIER);
    CHECK(name.length == 5 && value.length == 3 && memcmp(value.data, "bob", 3) == 0);
    /* The first piece ends within "_message", and the parser cannot tell whether "_mess" is the
       whole name. It asks for more and leaves the cut field unread from its first byte. */
    CHECK(mesk_parse(&state, &oper, &name, &value) == MESK_PARSE_NEED_MORE);
    rest = mesk_parse_remaining(&state);
    CHECK(rest.length == 5 && memcmp(rest.data, "_mess", 5) == 0);
    /* The rest is copied to the front before the new bytes, so the name is contiguous when it is
       read again. The state is kept, not initialised anew, because the parser is still in the
       middle of the packet. */
    memcpy(joined, rest.data, rest.length);
    memcpy(joined + rest.length, packet + cut, length - cut);
    mesk_parse_buffer_set(&state, joined, rest.length + length - cut);
    CHECK(mesk_parse(&state, &oper, &name, &value) == MESK_PARSE_BODY);
    CHECK(name.length == 8 && memcmp(name.data, "_message", 8) == 0);
    CHECK(value.length == 5 && memcmp(value.data, "hello", 5) == 0);
    CHECK(mesk_parse(&state, &oper, &name, &value) == MESK_PARSE_PACKET_DONE);
    /* The part is back at the start of a packet, so the same state could read another one, while
       the content length read from this packet is still there. */
    CHECK(state.part == MESK_PART_NEW_PACKET && state.content_length == 28);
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
    /* sizeof counts the literal's terminator, which is not part of the packet: 48 - 1 = 47. */
    CHECK(packet.length == sizeof expected - 1);
    CHECK(mesk_render(&packet, buffer, sizeof buffer) == MESK_RENDER_OK);
    CHECK(memcmp(buffer, expected, packet.length) == 0);
    /* One byte less than the packet needs, 46 for 47, must be refused. */
    CHECK(mesk_render(&packet, buffer, packet.length - 1) == MESK_RENDER_ERR_BUFFER);
    /* This call is given no capacity, so the caller must ensure the room. ":_nick 3", the tab,
       "bob" and the line feed make 8 + 1 + 3 + 1 = 13 bytes. */
    CHECK(mesk_render_modifier(&entity, buffer) == 13);
    CHECK(mesk_memmem(expected, sizeof expected - 1, "\n|\n", 3) == expected + 44);
    /* The smallest 32-bit integer is written as a difference because 2147483648 does not fit an
       int before the minus applies. Its 11 characters and the terminator fill the 12 bytes of
       digits. */
    CHECK(itoa(-2147483647 - 1, digits, 10) == 11 && strcmp(digits, "-2147483648") == 0);
    CHECK(mesk_itoa(255, digits, 16) == 2 && strcmp(digits, "ff") == 0);
    CHECK(strcmp(mesk_parse_rc_name(MESK_PARSE_ERR_TAB), "MESK_PARSE_ERR_TAB") == 0);
    CHECK(strcmp(mesk_uniform_rc_name(12345), "(unknown)") == 0);
    CHECK(strcmp(mesk_render_rc_reason(MESK_RENDER_ERR_NAME), "a modifier has an empty name") == 0);
    CHECK(strcmp(mesk_uniform_rc_reason(12345), "unknown result code") == 0);

    parse_in_two_pieces(expected, 35);

    {
        /* The version linked is the version of the header, in both forms. */
        char spelled[32];
        snprintf(spelled, sizeof spelled, "%d.%d.%d", MESK_VERSION_MAJOR, MESK_VERSION_MINOR,
                 MESK_VERSION_PATCH);
        CHECK(strcmp(mesk_version(), spelled) == 0);
        CHECK(mesk_version_number() == MESK_VERSION);
    }

    {
        int32_t family = -1, flags = -1;
        /* Both outputs start at -1, so the zeros checked after the unknown name cannot be left
           over from the initialisation. */
        CHECK(mesk_method("_notice_context_enter", 21, &family, &flags) ==
              MESK_METHOD_NOTICE_CONTEXT_ENTER);
        CHECK(mesk_method("_zzz", 4, &family, &flags) == MESK_METHOD_NONE);
        CHECK(family == 0 && flags == 0);
        CHECK(mesk_map_lookup(mesk_rvars, mesk_rvars_num, "_target", 7, 0) == MESK_RVAR_TARGET);
        CHECK(mesk_map_lookup(mesk_var_types, mesk_var_types_num, "_nick_place", 11, 1) ==
              MESK_VAR_TYPE_NICK);
        CHECK(mesk_inherits("_notice", 7, "_notice_context", 15) == MESK_INHERITS_YES);
        /* The pattern's words need not be adjacent in the longer name: "_unsuccessful" stands
           between the two that match and "_death" follows them. */
        CHECK(mesk_matches("_failure_delivery", 17, "_failure_unsuccessful_delivery_death", 36) ==
              MESK_MATCHES_YES);
    }
    {
        char out[32];
        mesk_text_state text;
        /* Zeroing sets cursor and written to 0, which mesk_text takes as a fresh start. */
        memset(&text, 0, sizeof text);
        text.tmpl.data = "You enter [_source]";
        text.tmpl.length = strlen(text.tmpl.data);
        text.buffer.data = out;
        text.buffer.length = 12;
        text.open_delim.data = "[";
        text.open_delim.length = 1;
        text.close_delim.data = "]";
        text.close_delim.length = 1;
        /* The 10 bytes of "You enter " fit in 12, but the 5 of "alice" do not fit in the 2 left. A
           value is never split, so the cursor stops at the "[" at offset 10. */
        CHECK(mesk_text(&text, give_source, (void *)"alice") == MESK_TEXT_INCOMPLETE);
        CHECK(text.written == 10 && text.cursor == 10);
        /* Only the capacity grows; data, written and cursor stay. The second call looks up the
           placeholder again and appends "alice" at offset 10, giving 15. */
        text.buffer.length = sizeof out;
        CHECK(mesk_text(&text, give_source, (void *)"alice") == MESK_TEXT_COMPLETE);
        CHECK(text.written == 15 && memcmp(out, "You enter alice", 15) == 0);
    }
    {
        static const char uniform[] = "mesk://example:99d/~alice#news";
        mesk_uniform u;
        CHECK(mesk_uniform_parse(&u, uniform, sizeof uniform - 1) == MESK_SCHEME_MESK);
        CHECK(u.parsed == 1 && u.port.length == 2 && memcmp(u.channel.data, "news", 4) == 0);
        /* The same record is used again after a success, so parsed must be cleared by the failing
           call. */
        CHECK(mesk_uniform_parse(&u, "mesk:/x", 7) == MESK_UNIFORM_BAD_SLASHES && u.parsed == 0);
    }
    {
        /* A list and a dictionary assembled, rendered and read back. */
        mesk_elem elems[2];
        mesk_dict_entry entries[1];
        mesk_list list;
        mesk_dict dict;
        mesk_parse_list_state ls;
        mesk_parse_dict_state ds;
        mesk_string type, value;
        memset(elems, 0, sizeof elems);
        memset(entries, 0, sizeof entries);
        elems[0].value.length = 3;
        /* The value contains the list's own delimiter, so it has to be rendered with its length:
           "|3 a|b" is 6 bytes and "|=_t" is 4, together 10. */
        elems[0].value.data = "a|b";
        elems[1].type.length = 2;
        elems[1].type.data = "_t";
        mesk_list_init(&list, elems, 2);
        CHECK(list.length == 10);
        CHECK(mesk_render_list(&list, buffer, sizeof buffer) == MESK_RENDER_OK);
        CHECK(memcmp(buffer, "|3 a|b|=_t", 10) == 0);
        mesk_parse_list_state_init(&ls);
        mesk_parse_list_buffer_set(&ls, buffer, list.length);
        CHECK(mesk_parse_list(&ls, &type, &value) == MESK_PARSE_LIST_ELEMENT);
        CHECK(value.length == 3 && memcmp(value.data, "a|b", 3) == 0);
        /* The buffer ends right after the type's name, where more of it could still follow, so the
           element is reported as ending with the buffer, not as a finished one. */
        CHECK(mesk_parse_list(&ls, &type, &value) == MESK_PARSE_LIST_ELEMENT_AT_END);
        CHECK(type.length == 2 && value.length == 0);

        entries[0].key.value.length = 2;
        entries[0].key.value.data = "ka";
        entries[0].value.value.length = 2;
        entries[0].value.value.data = "va";
        mesk_dict_init(&dict, entries, 1);
        /* This overwrites the list in the shared buffer, so strings read from that list must not
           be used from here on. */
        CHECK(mesk_render_dict(&dict, buffer, sizeof buffer) == MESK_RENDER_OK);
        CHECK(dict.length == 8 && memcmp(buffer, "{ ka} va", 8) == 0);
        mesk_parse_dict_state_init(&ds);
        mesk_parse_dict_buffer_set(&ds, buffer, dict.length);
        CHECK(mesk_parse_dict(&ds, &type, &value) == MESK_PARSE_DICT_KEY);
        /* The key is written without a length and with one space before it; that space is not part
           of the key, hence 2 bytes and not 3. */
        CHECK(value.length == 2 && memcmp(value.data, "ka", 2) == 0);
    }
    {
        /* An update: its path through the index parser, then operator, type and value. */
        static const char update[] = ".count +_amount:1 7";
        mesk_parse_update_state us;
        mesk_string value;
        char oper = 0;
        /* The update parser's state is prepared and given its buffer by the index parser's
           functions. */
        mesk_parse_index_state_init(&us);
        mesk_parse_index_buffer_set(&us, update, sizeof update - 1);
        CHECK(mesk_parse_update(&us, &oper, &value) == MESK_PARSE_INDEX_STRUCT);
        CHECK(value.length == 5 && memcmp(value.data, "count", 5) == 0);
        CHECK(mesk_parse_update(&us, &oper, &value) == MESK_PARSE_UPDATE_OPERATOR);
        CHECK(oper == '+' && value.length == 7);
        /* The announced length of 1 tells the parser that the value is complete although the
           buffer ends with it. The next call finds nothing left and reports the end. */
        CHECK(mesk_parse_update(&us, &oper, &value) == MESK_PARSE_UPDATE_VALUE);
        CHECK(value.length == 1 && value.data[0] == '7');
        CHECK(mesk_parse_update(&us, &oper, &value) == MESK_PARSE_UPDATE_END);
    }
    {
        /* A caller's own table from a list of the header, in C: each row's name and text are
         * those the library gives for its value. */
        struct row {
            int32_t value;
            const char *name;
            const char *text;
        };
/* #name turns the enumerator's spelling into the string to compare, and the trailing comma lets
   the rows follow one another in an initialiser. */
#define ROW(value, name, text) {value, #name, text},
        static const struct row parts[] = {MESK_PART_MAP(ROW)};
        static const struct row check_codes[] = {MESK_PACKET_CHECK_RC_MAP(ROW)};
#undef ROW
        size_t i;
        for (i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
            CHECK(strcmp(mesk_part_name(parts[i].value), parts[i].name) == 0);
            CHECK(strcmp(mesk_part_description(parts[i].value), parts[i].text) == 0);
        }
        for (i = 0; i < sizeof check_codes / sizeof check_codes[0]; ++i) {
            CHECK(strcmp(mesk_packet_check_rc_name(check_codes[i].value), check_codes[i].name) ==
                  0);
            CHECK(strcmp(mesk_packet_check_rc_reason(check_codes[i].value), check_codes[i].text) ==
                  0);
        }
        /* The loops above would also pass on a shortened list, so the number of rows is checked by
           itself. */
        CHECK(sizeof parts / sizeof parts[0] == 7 && parts[0].value == MESK_PART_NEW_PACKET);
        CHECK(strcmp(mesk_error_source_name(MESK_ERROR_SOURCE_CHECK), "MESK_ERROR_SOURCE_CHECK") ==
              0);
    }

    if (failures == 0) puts("c api: ok");
    /* The status is 0 or 1, not the count, because a system that keeps only the low 8 bits would
       turn 256 failures into success. */
    return failures == 0 ? 0 : 1;
}
