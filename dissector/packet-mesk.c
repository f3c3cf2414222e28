/*
 * packet-mesk.c: the MESK dissector plugin.
 *
 * Each direction of a TCP conversation is a stream of packets. The bytes from a packet's start
 * go to mesk_stream_read() (mesk_stream.c, which runs the library's parser); a packet cut by
 * the segment end asks TCP for more, with the parser's lower bound of the missing bytes where
 * it has one, and a whole packet becomes one "mesk" item. After a fault the rest of that
 * direction cannot be framed any more and is shown as undecoded data.
 */
#include <string.h>

#include <epan/conversation.h>
#include <epan/dissectors/packet-tcp.h>
#include <epan/expert.h>
#include <epan/packet.h>
#include <epan/prefs.h>
#include <ws_symbol_export.h>
#include <ws_version.h>

#include <mesk.h>

#include "mesk_stream.h"

/* The relay's default port (examples/relay.cpp). */
#define MESK_TCP_PORT 4404

/* Registers the MESK protocol with Wireshark and turns TCP payload into tree rows, Info text and
   expert notes. dissect_mesk walks the payload and reads each packet twice: once without a visitor
   to find its end, then through dissect_packet, whose visitor visit_item adds one row per item.
   The visitor's findings travel in a packet_context on the stack. The only state kept between
   frames is the failed frame per direction, reached through failed_frame_of. The heuristic entry
   hands accepted conversations to the same dissect_mesk. Registration must run before the handoff,
   because the handoff needs proto_mesk. */
WS_DLL_PUBLIC_DEF const gchar plugin_version[] = MESK_PLUGIN_VERSION;
/* Wireshark compares these two numbers with its own version while loading plugins and skips a
   plugin that differs, so the plugin has to be built against the headers of the release that loads
   it. */
WS_DLL_PUBLIC_DEF const int plugin_want_major = WIRESHARK_VERSION_MAJOR;
WS_DLL_PUBLIC_DEF const int plugin_want_minor = WIRESHARK_VERSION_MINOR;

WS_DLL_PUBLIC void plugin_register(void);

/* The ids here and below stay -1 until proto_register_mesk runs; Wireshark then writes the real
   ids through the pointers in the registration tables. A new field needs both a variable here and
   an entry in its table. */
static int proto_mesk = -1;
/* Created in the handoff and used for the port registration and by the heuristic, so both lead to
   dissect_mesk under one handle. */
static dissector_handle_t mesk_handle;
/* Bound to the "desegment" preference, which writes straight into it. When it is off, a packet
   running past the segment end is reported as cut and no more bytes are requested. */
static gboolean mesk_desegment = TRUE;

static int hf_mesk_routing = -1;
static int hf_mesk_routing_glyph = -1;
static int hf_mesk_routing_name = -1;
static int hf_mesk_routing_value = -1;
static int hf_mesk_content_length = -1;
static int hf_mesk_state = -1;
static int hf_mesk_entity = -1;
static int hf_mesk_entity_glyph = -1;
static int hf_mesk_entity_name = -1;
static int hf_mesk_entity_value = -1;
static int hf_mesk_method = -1;
static int hf_mesk_method_id = -1;
static int hf_mesk_method_family = -1;
static int hf_mesk_text = -1;
static int hf_mesk_body = -1;
static int hf_mesk_undecoded = -1;

static gint ett_mesk = -1;
static gint ett_mesk_routing = -1;
static gint ett_mesk_entity = -1;
static gint ett_mesk_method = -1;

static expert_field ei_mesk_fault = EI_INIT;
static expert_field ei_mesk_cut = EI_INIT;
static expert_field ei_mesk_undecoded = EI_INIT;

/* Per conversation: the frame in which each direction failed (0 while it reads fine). */
typedef struct mesk_conversation {
    guint32 failed_frame[2];
} mesk_conversation;

/* Returns a pointer into the conversation's data, so the caller can both read and set the slot.
   The data is created on first use in file scope, which outlives single frames and lasts until the
   capture is closed; zeroed memory means "no failure", which works because frame numbers start at
   1. */
static guint32 *failed_frame_of(packet_info *pinfo) {
    conversation_t *conversation = find_or_create_conversation(pinfo);
    mesk_conversation *data =
        (mesk_conversation *)conversation_get_proto_data(conversation, proto_mesk);
    if (data == NULL) {
        data = wmem_new0(wmem_file_scope(), mesk_conversation);
        conversation_add_proto_data(conversation, proto_mesk, data);
    }
    int order = cmp_address(&pinfo->src, &pinfo->dst);
    if (order == 0) order = pinfo->srcport < pinfo->destport ? -1 : 1;
    return &data->failed_frame[order < 0 ? 0 : 1];
}

/* What the visitor builds: the tree of one packet, and what Info and the template need. */
typedef struct packet_context {
    tvbuff_t *tvb;
    proto_tree *tree;
    int offset;          /* the packet's offset in tvb */
    const char *bytes;   /* the packet's bytes */
    wmem_array_t *items; /* every item so far, for the template */
    const char *method;  /* the method keyword, for Info; NULL without one */
    const char *target;  /* the first _target value, for Info; NULL without one */
} packet_context;

/* Serves routing and entity lines alike; the caller passes the field ids and the subtree type.
   Item offsets count from the packet's start, so each needs packet->offset added to become a tvb
   position: in a packet at offset 13, the name of a first line ":_target" starts at 13 + 1 = 14. */
static void add_modifier(packet_context *packet, const mesk_stream_item *item, int hf_line,
                         int hf_glyph, int hf_name, int hf_value, gint ett) {
    int at = packet->offset;
    proto_item *line =
        proto_tree_add_item(packet->tree, hf_line, packet->tvb, at + (int)item->whole.offset,
                            (int)item->whole.length, ENC_UTF_8);
    proto_tree *tree = proto_item_add_subtree(line, ett);
    /* The glyph is the first byte of the line. Name and value are separate ranges because other
       bytes can stand between them: in ":_note 7" followed by a tab, the 7 belongs to the line but
       to neither child row. */
    proto_tree_add_item(tree, hf_glyph, packet->tvb, at + (int)item->whole.offset, 1, ENC_ASCII);
    proto_tree_add_item(tree, hf_name, packet->tvb, at + (int)item->name.offset,
                        (int)item->name.length, ENC_UTF_8);
    proto_tree_add_item(tree, hf_value, packet->tvb, at + (int)item->value.offset,
                        (int)item->value.length, ENC_UTF_8);
}

/* Scans the library's table for the first entry with this id. The key is stored with a length, so
   it is copied into a terminated string that lives as long as the current packet's dissection.
   NULL means the id is not listed, and the caller then leaves out the family row. */
static const char *method_keyword(int32_t id) {
    for (uint64_t i = 0; i < mesk_methods_num; i++)
        if (mesk_methods[i].value == id)
            return wmem_strndup(wmem_packet_scope(), mesk_methods[i].key.data,
                                mesk_methods[i].key.length);
    return NULL;
}

/* The method, its id and family from the library's table, and its filled template. Every
 * modifier precedes the method, so the template has all its values here. */
static void add_method(packet_context *packet, const mesk_stream_item *method) {
    int at = packet->offset + (int)method->name.offset;
    int length = (int)method->name.length;
    proto_item *ti =
        proto_tree_add_item(packet->tree, hf_mesk_method, packet->tvb, at, length, ENC_UTF_8);
    proto_tree *tree = proto_item_add_subtree(ti, ett_mesk_method);
    /* Kept for the Info column as well, so it is set before the early return below: a method the
       table does not know still appears by its keyword. */
    packet->method = tvb_format_text(wmem_packet_scope(), packet->tvb, at, length);
    int32_t family = 0, flags = 0;
    /* This lookup reads from packet->bytes, which already starts at the packet, so it takes the
       item's own offset and not `at`, which is a tvb position. */
    int id = mesk_method(packet->bytes + method->name.offset, method->name.length, &family, &flags);
    if (id == MESK_METHOD_NONE) return;
    ti = proto_tree_add_int(tree, hf_mesk_method_id, packet->tvb, at, length, id);
    /* Marked as generated, like the family and text rows, because the value is looked up or
       computed and does not appear in the bytes it highlights. */
    proto_item_set_generated(ti);
    const char *family_keyword = method_keyword(family);
    if (family_keyword != NULL) {
        ti = proto_tree_add_string(tree, hf_mesk_method_family, packet->tvb, at, length,
                                   family_keyword);
        proto_item_set_generated(ti);
    }

    /* Fetched here and not stored in the context, since appending to the array may move its
       storage. The list already holds the method item itself, because visit_item appends before it
       dispatches. */
    const mesk_stream_item *items = (const mesk_stream_item *)wmem_array_get_raw(packet->items);
    size_t count = wmem_array_get_count(packet->items);
    size_t capacity = 256;
    char *text = (char *)wmem_alloc(wmem_packet_scope(), capacity);
    size_t written = 0;
    int filled = mesk_stream_template(id, packet->bytes, items, count, text, capacity, &written);
    /* A negative result means the buffer was too small, and `written` then names a size that
       suffices. If a text needs 300 bytes, the first call fails with 256, and the second gets a
       buffer of the size just reported. Zero means the method has no template, and no text row is
       added. */
    if (filled < 0) {
        capacity = written;
        text = (char *)wmem_alloc(wmem_packet_scope(), capacity);
        filled = mesk_stream_template(id, packet->bytes, items, count, text, capacity, &written);
    }
    if (filled > 0) {
        /* The text is measured by `written`, so a terminated copy is made for the string field. */
        ti = proto_tree_add_string(tree, hf_mesk_text, packet->tvb, at, length,
                                   wmem_strndup(wmem_packet_scope(), text, written));
        proto_item_set_generated(ti);
    }
}

/* Called by mesk_stream_read for each item in packet order. It relies on `context` being the
   packet_context that dissect_packet set up for exactly these bytes. */
static void visit_item(void *context, const mesk_stream_item *item) {
    packet_context *packet = (packet_context *)context;
    int at = packet->offset;
    /* The item is copied into the array, and this happens before the switch because add_method
       fills the template from the array. */
    wmem_array_append_one(packet->items, *item);
    switch (item->kind) {
    case MESK_STREAM_ROUTING:
        add_modifier(packet, item, hf_mesk_routing, hf_mesk_routing_glyph, hf_mesk_routing_name,
                     hf_mesk_routing_value, ett_mesk_routing);
        /* The first routing _target wins and later ones leave it alone. The length is compared
           first, so memcmp stays inside the name and a longer name such as "_target_x" does not
           match. */
        if (packet->target == NULL && item->name.length == 7 &&
            memcmp(packet->bytes + item->name.offset, "_target", 7) == 0)
            packet->target = tvb_format_text(wmem_packet_scope(), packet->tvb,
                                             at + (int)item->value.offset, (int)item->value.length);
        break;
    case MESK_STREAM_CONTENT_LENGTH:
        /* The number is passed in as the parser read it, while the highlighted range is the whole
           line. */
        proto_tree_add_uint64(packet->tree, hf_mesk_content_length, packet->tvb,
                              at + (int)item->whole.offset, (int)item->whole.length, item->number);
        break;
    case MESK_STREAM_STATE:
        proto_tree_add_item(packet->tree, hf_mesk_state, packet->tvb, at + (int)item->value.offset,
                            (int)item->value.length, ENC_ASCII);
        break;
    case MESK_STREAM_ENTITY:
        add_modifier(packet, item, hf_mesk_entity, hf_mesk_entity_glyph, hf_mesk_entity_name,
                     hf_mesk_entity_value, ett_mesk_entity);
        break;
    case MESK_STREAM_METHOD: add_method(packet, item); break;
    case MESK_STREAM_BODY:
        proto_tree_add_item(packet->tree, hf_mesk_body, packet->tvb, at + (int)item->value.offset,
                            (int)item->value.length, ENC_UTF_8);
        break;
    default: break;
    }
}

/* Expects a range that dissect_mesk has already found to be one whole packet, which is why the
   result of this second read is not examined. It must run even when `tree` is NULL, as the Info
   text comes from the visitor; the proto_tree functions accept a NULL tree. */
static void dissect_packet(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, int offset,
                           int length) {
    proto_item *ti = proto_tree_add_item(tree, proto_mesk, tvb, offset, length, ENC_NA);
    packet_context packet;
    packet.tvb = tvb;
    packet.tree = proto_item_add_subtree(ti, ett_mesk);
    packet.offset = offset;
    packet.bytes = (const char *)tvb_get_ptr(tvb, offset, length);
    packet.items = wmem_array_new(wmem_packet_scope(), sizeof(mesk_stream_item));
    packet.method = NULL;
    packet.target = NULL;
    mesk_stream_result result;
    mesk_stream_read(packet.bytes, (size_t)length, visit_item, &packet, &result);

    /* A packet may have no method. For a lone ":_target" line with value x and its terminator,
       Info reads "(no method) to x"; with a _message method it reads "_message to x". Several
       packets in one segment are joined by ", ". */
    const char *method = packet.method != NULL ? packet.method : "(no method)";
    if (packet.target != NULL)
        col_append_sep_fstr(pinfo->cinfo, COL_INFO, ", ", "%s to %s", method, packet.target);
    else
        col_append_sep_str(pinfo->cinfo, COL_INFO, ", ", method);
    proto_item_append_text(ti, ", %s", method);
}

/* Everything from `offset` on, which can no longer be read as packets. */
static void add_undecoded(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, int offset) {
    /* Nothing is left when a fault stands right at the end of the data; the return then avoids an
       empty row and a misleading note. */
    int rest = tvb_reported_length_remaining(tvb, offset);
    if (rest <= 0) return;
    proto_item *ti = proto_tree_add_item(tree, hf_mesk_undecoded, tvb, offset, rest, ENC_NA);
    expert_add_info(pinfo, ti, &ei_mesk_undecoded);
}

/* Runs again whenever Wireshark redissects a frame, so its result may depend only on the bytes and
   on the failed frame recorded in the first pass. */
static int dissect_mesk(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, void *data) {
    const struct tcpinfo *tcp = (const struct tcpinfo *)data;
    /* Counts the bytes really present in the capture, because tvb_get_ptr throws an exception when
       asked for more than that. */
    int length = (int)tvb_captured_length(tvb);
    guint32 *failed_frame = failed_frame_of(pinfo);

    col_set_str(pinfo->cinfo, COL_PROTOCOL, "MESK");
    /* Clears what TCP wrote, so that the appending calls below start from an empty column and put
       ", " only between packets. */
    col_clear(pinfo->cinfo, COL_INFO);
    /* Only frames after the failed one are skipped. The failed frame itself is read again on each
       pass, so the packets before its fault and the fault row keep showing. */
    if (*failed_frame != 0 && pinfo->num > *failed_frame) {
        col_set_str(pinfo->cinfo, COL_INFO, "undecoded data after a fault");
        proto_item *ti = proto_tree_add_item(tree, proto_mesk, tvb, 0, -1, ENC_NA);
        add_undecoded(tvb, pinfo, proto_item_add_subtree(ti, ett_mesk), 0);
        return tvb_captured_length(tvb);
    }

    int offset = 0;
    while (offset < length) {
        const char *bytes = (const char *)tvb_get_ptr(tvb, offset, length - offset);
        mesk_stream_result result;
        /* Read without a visitor, so no rows are added before the packet is known to be whole. */
        mesk_stream_read(bytes, (size_t)(length - offset), NULL, NULL, &result);
        if (result.status == MESK_STREAM_PACKET) {
            dissect_packet(tvb, pinfo, tree, offset, (int)result.length);
            offset += (int)result.length;
            continue;
        }
        if (result.status == MESK_STREAM_NEED_MORE) {
            /* After a FIN no further bytes are expected, so asking for more would leave the tail
               of the stream unshown. It is reported as a cut packet instead. */
            gboolean last = tcp != NULL && (tcp->flags & TH_FIN) != 0;
            if (mesk_desegment && pinfo->can_desegment && !last) {
                /* Names the start of the unfinished packet. TCP calls again with the bytes from
                   there on plus the new ones, so whole packets before it are not shown twice and
                   the cut one is read again from its start. */
                pinfo->desegment_offset = offset;
                /* A known shortage is requested as it is: 9 missing bytes give 9. Zero means the
                   parser cannot tell, as when the header is cut, so one more segment is requested.
                   The upper limit keeps the cast to 32 bits from changing the number. */
                pinfo->desegment_len = result.needed > 0 && result.needed < G_MAXINT32
                                           ? (guint32)result.needed
                                           : DESEGMENT_ONE_MORE_SEGMENT;
                return length;
            }
            proto_item *ti = proto_tree_add_item(tree, proto_mesk, tvb, offset, -1, ENC_NA);
            add_undecoded(tvb, pinfo, proto_item_add_subtree(ti, ett_mesk), offset);
            /* For a cut packet result.code names the part of the packet where the bytes ran out,
               not a parse error, hence the mesk_part functions. No failed frame is recorded here. */
            expert_add_info_format(pinfo, ti, &ei_mesk_cut,
                                   "The stream ends inside a packet, in %s (%s)",
                                   mesk_part_description(result.code), mesk_part_name(result.code));
            col_append_sep_str(pinfo->cinfo, COL_INFO, ", ", "cut packet");
            return length;
        }
        /* A fault: the library's code, reason and where it stands in the packet. */
        proto_item *ti = proto_tree_add_item(tree, proto_mesk, tvb, offset, -1, ENC_NA);
        proto_tree *subtree = proto_item_add_subtree(ti, ett_mesk);
        /* The parser counts from the packet's start: a fault at 8 in a packet at offset 13 is byte
           21 of the tvb. It can equal `length`, and then the expert row covers no byte. */
        int fault = offset + (int)result.offset;
        proto_tree_add_expert_format(subtree, pinfo, &ei_mesk_fault, tvb, fault,
                                     fault < length ? 1 : 0, "%s: %s, at byte %zu of the packet",
                                     mesk_parse_rc_name(result.code),
                                     mesk_parse_rc_reason(result.code), result.offset);
        col_append_sep_fstr(pinfo->cinfo, COL_INFO, ", ", "malformed packet (%s)",
                            mesk_parse_rc_name(result.code));
        /* Written only in the first pass, when frames arrive in order, and only once, so that the
           earliest fault stays recorded. Setting it during later passes, when frames are visited
           in any order, would make the display depend on what the user clicked. */
        if (!PINFO_FD_VISITED(pinfo) && *failed_frame == 0) *failed_frame = pinfo->num;
        add_undecoded(tvb, pinfo, subtree, fault);
        return length;
    }
    return length;
}

/* Returning FALSE leaves the segment to other heuristics, so nothing may be added to the tree or
   columns before the test has passed. */
static gboolean dissect_mesk_heur(tvbuff_t *tvb, packet_info *pinfo, proto_tree *tree, void *data) {
    int length = (int)tvb_captured_length(tvb);
    /* Too short to hold a modifier line and the terminator line, which alone takes two bytes. */
    if (length < 4) return FALSE;
    if (!mesk_stream_looks_like((const char *)tvb_get_ptr(tvb, 0, length), (size_t)length))
        return FALSE;
    /* Later segments of this conversation now go straight to dissect_mesk. Without this, a segment
       that begins in the middle of a body would have to pass the heuristic by itself. */
    conversation_set_dissector(find_or_create_conversation(pinfo), mesk_handle);
    dissect_mesk(tvb, pinfo, tree, data);
    return TRUE;
}

static void proto_register_mesk(void) {
    /* Static because Wireshark keeps pointers to these entries after the function returns; the
       same holds for the subtree and expert tables below. */
    static hf_register_info hf[] = {
        {&hf_mesk_routing,
         {"Routing modifier", "mesk.routing", FT_STRING, BASE_NONE, NULL, 0x0,
          "A routing modifier line", HFILL}},
        {&hf_mesk_routing_glyph,
         {"Glyph", "mesk.routing.glyph", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_routing_name,
         {"Name", "mesk.routing.name", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_routing_value,
         {"Value", "mesk.routing.value", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_content_length,
         {"Content length", "mesk.content_length", FT_UINT64, BASE_DEC, NULL, 0x0,
          "The number on the content-length line", HFILL}},
        {&hf_mesk_state,
         {"State operation", "mesk.state", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_entity,
         {"Entity modifier", "mesk.entity", FT_STRING, BASE_NONE, NULL, 0x0,
          "An entity modifier line", HFILL}},
        {&hf_mesk_entity_glyph,
         {"Glyph", "mesk.entity.glyph", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_entity_name,
         {"Name", "mesk.entity.name", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_entity_value,
         {"Value", "mesk.entity.value", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_method, {"Method", "mesk.method", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_method_id,
         {"Method id", "mesk.method.id", FT_INT32, BASE_DEC, NULL, 0x0,
          "The id of the most specific listed method", HFILL}},
        {&hf_mesk_method_family,
         {"Family", "mesk.method.family", FT_STRING, BASE_NONE, NULL, 0x0,
          "The family the method belongs to in the method table", HFILL}},
        {&hf_mesk_text,
         {"Text", "mesk.text", FT_STRING, BASE_NONE, NULL, 0x0,
          "The method's message template, filled from the modifiers", HFILL}},
        {&hf_mesk_body, {"Body", "mesk.body", FT_STRING, BASE_NONE, NULL, 0x0, NULL, HFILL}},
        {&hf_mesk_undecoded,
         {"Undecoded data", "mesk.undecoded", FT_BYTES, BASE_NONE, NULL, 0x0,
          "Bytes after a fault, which cannot be read as packets", HFILL}},
    };
    static gint *ett[] = {&ett_mesk, &ett_mesk_routing, &ett_mesk_entity, &ett_mesk_method};
    static ei_register_info ei[] = {
        {&ei_mesk_fault, {"mesk.fault", PI_MALFORMED, PI_ERROR, "Malformed packet", EXPFILL}},
        {&ei_mesk_cut,
         {"mesk.cut", PI_MALFORMED, PI_WARN, "The stream ends inside a packet", EXPFILL}},
        {&ei_mesk_undecoded,
         {"mesk.undecoded.expert", PI_UNDECODED, PI_NOTE, "Not decoded as MESK packets", EXPFILL}},
    };

    /* Comes first, because the fields, the expert entries and the preferences are all registered
       under the id it returns. */
    proto_mesk = proto_register_protocol("MESK", "MESK", "mesk");
    proto_register_field_array(proto_mesk, hf, array_length(hf));
    proto_register_subtree_array(ett, array_length(ett));
    expert_module_t *expert = expert_register_protocol(proto_mesk);
    expert_register_field_array(expert, ei, array_length(ei));

    /* No callback is needed when a preference changes, since dissect_mesk reads the variable on
       each call. */
    module_t *module = prefs_register_protocol(proto_mesk, NULL);
    prefs_register_bool_preference(module, "desegment", "Reassemble packets over TCP segments",
                                   "Whether a packet spanning several TCP segments is read whole "
                                   "(needs the TCP preference to reassemble streams)",
                                   &mesk_desegment);
}

static void proto_reg_handoff_mesk(void) {
    mesk_handle = create_dissector_handle(dissect_mesk, proto_mesk);
    /* The port preference ("mesk.tcp.port") and Decode As come with this registration. */
    dissector_add_uint_with_preference("tcp.port", MESK_TCP_PORT, mesk_handle);
    /* Registered but off by default, so traffic on other ports is guessed at only after the user
       enables it; the port registration above works without it. */
    heur_dissector_add("tcp", dissect_mesk_heur, "MESK over TCP", "mesk_tcp", proto_mesk,
                       HEURISTIC_DISABLE);
}

void plugin_register(void) {
    /* Static because Wireshark stores the pointer and calls the two functions later, first the
       registration of all protocols and then the handoffs. */
    static proto_plugin plugin;
    plugin.register_protoinfo = proto_register_mesk;
    plugin.register_handoff = proto_reg_handoff_mesk;
    proto_register_plugin(&plugin);
}
