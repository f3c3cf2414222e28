// The library allocates nothing: every exported function runs over a small corpus while every
// call to an allocation function is counted, and the count must stay zero.
//
// This binary replaces operator new and delete in all their forms, and malloc, calloc,
// realloc, free and the aligned allocators, with counting versions that forward to the C
// library's allocator. Under AddressSanitizer the sanitizer owns malloc and its relatives, so
// those are counted through its allocation hooks instead; operator new is replaced either way.
// Only calls between start() and stop() count, and nothing else runs in between: the corpus
// and every buffer are prepared before. A probe first checks that the counting works.
#include "mesk.h"

#include "support/packet_run.hpp"
#include "support/random_packet.hpp"
#include "support/random_value.hpp"
#include "support/values.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "support/count_allocations.hpp"

namespace {

// Everything the library calls read or write, prepared before counting starts.
struct corpus {
    std::vector<mesk_test::random_packet> packets;
    std::vector<std::string> texts; // rendered packets, and other byte strings
    // Each prefix of each sample address is an entry of its own, so the parser meets input that
    // ends at every possible byte.
    std::vector<std::string> uniforms;
    std::vector<std::string> keywords;
    std::vector<mesk_test::random_list> lists;
    std::vector<mesk_test::random_dict> dicts;
    std::vector<std::string> values; // rendered lists and dictionaries, and value syntax
    std::vector<std::string> updates;
    // Sized once at the end of make_corpus and shared by every exercise that writes bytes, so its
    // content never outlives the next call. Some callers pass no capacity and rely on this size
    // alone.
    std::vector<char> output; // room for the longest packet or modifier line
    std::unique_ptr<mesk_test::stream_feeder> feeder; // the parsers' buffers, input in pieces
};

// Does all the allocating that the exercises need, before counting starts. The seeds are fixed, so
// each run covers the same packets and values. The shared buffers come after the texts, values and
// updates, because their size depends on the longest of these; a text added after that point would
// not be counted in it.
corpus make_corpus() {
    corpus c;
    mesk_test::packet_generator generator(4242);
    // Resized first and then filled in place, so no packet moves once it is generated. Returning
    // the corpus keeps the elements where they are too, since moving a vector hands over its
    // storage.
    c.packets.resize(200);
    size_t longest = 0;
    for (mesk_test::random_packet &rp : c.packets) {
        generator.next(rp);
        longest = std::max(longest, rp.packet.length);
        c.texts.push_back(mesk_test::rendered(rp.packet));
    }
    // The explicit length of 6 keeps the zero byte and what follows it. Built from the bare
    // literal, the string would stop at the zero byte and hold only "a".
    c.texts.push_back(std::string("a\0b\n|\n", 6));
    // The empty text is also parsed with a step of 0, because the parsing exercises pass
    // text.size() as the step for reading a text in one piece.
    c.texts.push_back("");
    // Packets the parser refuses, one for each of its errors, and a few it reads oddly.
    const char *malformed[] = {"|\nxyz",
                               ":_a 3\tbcd\n|\n",
                               ":_a\tb\nxy",
                               ":\n",
                               ":_a\tb|",
                               "18446744073709551616\n|\n",
                               "12x\n|\n",
                               "\n:_x 18446744073709551616\tab\n",
                               "\n:_x a\tb\n",
                               "\n:_x\tb\n=\n",
                               "\n!\n",
                               "\n_m x\n",
                               "2\n_m\nab\n|\n",
                               "5\n_m\nax|\n",
                               "\n:_v 99999\tshort",
                               "3\nabc\n|\n",
                               "\n=\n:_a 0\t\n_m\n\n|\n"};
    // These are built from C strings and would be cut at a zero byte, so a new entry containing
    // one needs an explicit length like the text above.
    for (const char *m : malformed)
        c.texts.emplace_back(m);
    mesk_test::value_generator values(4343);
    c.lists.resize(100);
    for (mesk_test::random_list &rl : c.lists) {
        values.next(rl);
        c.values.push_back(mesk_test::rendered(rl.list));
    }
    c.dicts.resize(100);
    for (mesk_test::random_dict &rd : c.dicts) {
        values.next(rd);
        c.values.push_back(mesk_test::rendered(rd.dict));
    }
    // Paths, and lists and dictionaries the parsers refuse or read oddly.
    const char *syntax[] = {"_list_x|=_nick alice|10 0123456789| bob",
                            "|=_t:3 ab",
                            "|abc",
                            "|=_t;x",
                            "|3 abcd|x",
                            "|18446744073709551616 x",
                            "_dict{4 nick}=_nick bob{5 color}=_color:3 red{ x}",
                            "{3 kabX v",
                            "{3x}",
                            "{ka}= v",
                            "{ka}5 ",
                            "#2{alice}.nick{3 x}y}#10",
                            "#2{5 alice}.nick",
                            "#x",
                            ".#",
                            "{1a}",
                            "{3 abc}{de}",
                            "#18446744073709551616"};
    for (const char *v : syntax)
        c.values.emplace_back(v);
    const char *updates[] = {".members#0 =_nick:5 alice\n.count +_amount 1",
                             " =_t value",
                             " =:2 ab",
                             " =_t:0 \n.b ?_x:1 y",
                             " =_t",
                             ".a=_t v",
                             " =_t:3x",
                             "{3 k}}#1 -_list:7 |a|b|c!.x@_y:18446744073709551616 z"};
    for (const char *u : updates)
        c.updates.emplace_back(u);
    // The generated packets were measured by their length field only. This pass adds the
    // handwritten texts, the values and the updates, so that any of them fits whole into the
    // feeder's buffer.
    for (const std::vector<std::string> *texts : {&c.texts, &c.values, &c.updates})
        for (const std::string &text : *texts)
            longest = std::max(longest, text.size());
    c.output.resize(longest);
    c.feeder = std::make_unique<mesk_test::stream_feeder>(longest);
    const char *uniforms[] = {"mesk://example",   "mesk://example:99d/~alice#news",
                              "mesk://h:g/~x#y",  "MESK://example:",
                              "mesk://h/a/b",     "mesk://h/#",
                              "mes://host",       "mesk:/x",
                              "mesk://ho_st",     "mesk://host:x",
                              "mesk://h:12sd",    "mesk://host/a<b",
                              "mesk://host/a#b#c"};
    for (const std::string_view u : uniforms)
        for (size_t n = 0; n <= u.size(); ++n)
            c.uniforms.emplace_back(u.substr(0, n));
    const char *keywords[] = {"_",
                              "",
                              "x",
                              "_message",
                              "_message_action",
                              "_message_private",
                              "_notice_context_enter",
                              "_notice_context_enter_quietly",
                              "_notice_foo",
                              "_failure_unsuccessful_delivery_death",
                              "_failure_delivery",
                              "_status_hello",
                              "_echo_context",
                              "_list_members",
                              "_nick",
                              "_source_relay",
                              "_target",
                              "_tag_relay",
                              "_color_background",
                              "_warning"};
    // The order matters a little: fill_variable picks a keyword by position, so moving entries
    // changes which values the templates receive. The list must not become empty, as its size is
    // used there as a divisor.
    for (const char *k : keywords)
        c.keywords.emplace_back(k);
    return c;
}

// Keeps results observable so the calls cannot be dropped.
volatile std::uintptr_t sink;

// Builds each generated packet again from its parts in a local mesk_packet, leaving the corpus
// packet as it is, and then runs the length and check functions on the result.
void assembly(corpus &c) {
    for (const mesk_test::random_packet &rp : c.packets) {
        const mesk_packet &original = rp.packet;
        mesk_packet p;
        // A raw packet carries one block of content where the other kind has entity modifiers, a
        // method and a body, so each branch reads only the fields that belong to its kind. One of
        // the two must run before p is used, since p starts uninitialised.
        if (rp.raw) {
            mesk_packet_init_raw(&p, rp.routing.data(), rp.routing.size(), original.content.data,
                                 original.content.length, MESK_LENGTH_UNDECIDED);
        } else {
            mesk_packet_init(&p, rp.routing.data(), rp.routing.size(), rp.entity.data(),
                             rp.entity.size(), original.method.data, original.method.length,
                             original.body.data, original.body.length, rp.stateop,
                             MESK_LENGTH_UNDECIDED);
        }
        sink = mesk_packet_length_check(&p) + mesk_packet_length_set(&p);
        mesk_packet_check_result where;
        sink = static_cast<std::uintptr_t>(mesk_packet_check(&p, &where)) + where.offset;
        for (const mesk_modifier &m : rp.routing)
            sink = mesk_modifier_length(&m);
        for (const mesk_modifier &m : rp.entity)
            sink = mesk_modifier_length(&m);
    }
}

// Renders each packet twice: first with the whole output buffer, then with a capacity one byte
// below the packet's length, so that the path for a buffer that is too small runs as well.
void rendering(corpus &c) {
    for (const mesk_test::random_packet &rp : c.packets) {
        sink =
            static_cast<std::uintptr_t>(mesk_render(&rp.packet, c.output.data(), c.output.size()));
        sink = static_cast<std::uintptr_t>(
            mesk_render(&rp.packet, c.output.data(), rp.packet.length - 1));
    }
}

// mesk_render_modifier takes no capacity, so the output buffer has to be long enough beforehand.
// It is, because a modifier line is part of a packet whose full length went into the buffer's
// size.
void modifier_rendering(corpus &c) {
    for (const mesk_test::random_packet &rp : c.packets) {
        for (const mesk_modifier &m : rp.routing)
            sink = mesk_render_modifier(&m, c.output.data());
        for (const mesk_modifier &m : rp.entity)
            sink = mesk_render_modifier(&m, c.output.data());
    }
}

// Pairs every needle with every text, which includes the odd cases: an empty needle, an empty
// text, and a needle longer than the text, such as the eight "z" against the five bytes of
// "|\nxyz".
void byte_search(corpus &c) {
    const std::string_view needles[] = {"\n|\n", "|", "\t", "_nick", "", "zzzzzzzz"};
    for (const std::string &text : c.texts)
        for (const std::string_view needle : needles)
            sink = reinterpret_cast<std::uintptr_t>(
                mesk_memmem(text.data(), text.size(), needle.data(), needle.size()));
}

void integer_formatting(corpus &) {
    // The longest case is INT32_MIN in base 2 with 32 digits; a sign and a terminating zero bring
    // that to 34 bytes, which fits.
    char digits[40];
    const int32_t values[] = {0, 1, -1, 9, 10, -10, 12345, INT32_MAX, INT32_MIN};
    // Ten digits and 26 letters can express bases up to 36, so 0, 1, 37 and -5 are there for the
    // path that handles an unusable base.
    const int32_t bases[] = {2, 8, 10, 16, 36, 0, 1, 37, -5};
    for (const int32_t value : values) {
        for (const int32_t base : bases) {
            sink = static_cast<std::uintptr_t>(mesk_itoa(value, digits, base));
            // The same value and base again with a null buffer, so that this input is counted too.
            sink = static_cast<std::uintptr_t>(mesk_itoa(value, nullptr, base));
        }
    }
}

// Asks each function for the 61 codes from -30 to 30, covering negative results, zero and positive
// ones. A new result type needs an entry in both arrays, one for its name and one for its reason.
void result_names(corpus &) {
    const char *(*const families[])(int32_t) = {mesk_render_rc_name,      mesk_parse_rc_name,
                                                mesk_parse_list_rc_name,  mesk_parse_dict_rc_name,
                                                mesk_parse_index_rc_name, mesk_parse_update_rc_name,
                                                mesk_inherits_rc_name,    mesk_matches_rc_name,
                                                mesk_text_rc_name,        mesk_uniform_rc_name};
    const char *(*const reasons[])(int32_t) = {
        mesk_render_rc_reason,     mesk_parse_rc_reason,       mesk_parse_list_rc_reason,
        mesk_parse_dict_rc_reason, mesk_parse_index_rc_reason, mesk_parse_update_rc_reason,
        mesk_inherits_rc_reason,   mesk_matches_rc_reason,     mesk_text_rc_reason,
        mesk_uniform_rc_reason};
    for (const auto name : families)
        for (int32_t rc = -30; rc <= 30; ++rc)
            sink = reinterpret_cast<std::uintptr_t>(name(rc));
    for (const auto reason : reasons)
        for (int32_t rc = -30; rc <= 30; ++rc)
            sink = reinterpret_cast<std::uintptr_t>(reason(rc));
}

// The unused parameter is needed because every exercise is called through the same function
// pointer type.
void version(corpus &) {
    sink = reinterpret_cast<std::uintptr_t>(mesk_version());
    sink = mesk_version_number();
}

void uniform_parsing(corpus &c) {
    for (const std::string &u : c.uniforms) {
        mesk_uniform parsed;
        sink = static_cast<std::uintptr_t>(mesk_uniform_parse(&parsed, u.data(), u.size()));
    }
}

// Reads every text in pieces of `step` bytes through the caller's join loop, in the corpus'
// own buffer; with `waits`, calling again only once a byte that can end the pending element
// has come.
void parse_text(corpus &c, const std::string &text, uint8_t flags, size_t step,
                bool waits = false) {
    mesk_parse_state state;
    mesk_parse_state_init(&state, flags);
    // These outlive the single parser call, so what one call stores is still there for the next,
    // also across a join. They start zeroed because value.length is read after every call,
    // whatever the call returned.
    char oper = 0;
    mesk_string name{}, value{};
    c.feeder->start(text, step);
    mesk_test::join_loop(
        *c.feeder, state,
        [&](mesk_parse_state &s) {
            const mesk_parse_rc rc = mesk_parse(&s, &oper, &name, &value);
            sink = static_cast<std::uintptr_t>(rc) + value.length;
            // Negative results are errors and end this text; the remaining pieces are not fed.
            if (rc < 0) return mesk_test::after_call::stop;
            // Besides a plain request for more input, a finished packet in unterminated mode also
            // asks for the next piece when at most one byte is left. With 10 bytes in the buffer,
            // a cursor at 9 joins and a cursor at 8 calls again. Adding to the cursor instead of
            // subtracting from the length also gives the right answer for an empty buffer.
            const bool exhausted =
                rc == MESK_PARSE_NEED_MORE ||
                (rc == MESK_PARSE_PACKET_DONE && (flags & MESK_PARSE_UNTERMINATED) &&
                 s.cursor + 1 >= s.buffer.length);
            return exhausted ? mesk_test::after_call::join : mesk_test::after_call::call_again;
        },
        [](const mesk_parse_state &s) { return mesk_parse_remaining(&s); },
        [](mesk_parse_state &s, const char *data, size_t length) {
            mesk_parse_buffer_set(&s, data, length);
        },
        [waits](const mesk_parse_state &s) {
            // The returned function holds its own copy of the wait taken from the state at this
            // moment. It is mutable because mesk_parse_wait_find gets a pointer to that copy and
            // can update it from one piece to the next.
            return [wait = mesk_parse_waiting(&s), waits](const char *data,
                                                          size_t length) mutable {
                // Without waits every piece is accepted at once. With it, a result equal to length
                // means that the piece holds no byte that can end the pending element, so the
                // parser is not called yet.
                return !waits || mesk_parse_wait_find(&wait, data, length) < length;
            };
        });
}

void packet_parsing(corpus &c) {
    for (const std::string &text : c.texts) {
        // The values 0 to 3 are the four combinations of the two lowest flag bits.
        for (uint8_t flags = 0; flags < 4; ++flags) {
            parse_text(c, text, flags, text.size());
            parse_text(c, text, flags, 7);
            // One-byte pieces mean one round of the join loop for each byte, so this run is
            // limited to texts under 300 bytes.
            if (text.size() < 300) parse_text(c, text, flags, 1);
            // Without the unterminated flag, parse_text joins only on MESK_PARSE_NEED_MORE, so
            // each wait here belongs to an element that is still pending.
            if (!(flags & MESK_PARSE_UNTERMINATED)) parse_text(c, text, flags, 3, true);
        }
    }
}

// Lists and dictionaries assembled again, element by element and whole, and rendered.
void value_assembly(corpus &c) {
    // Not const, because the lists and dictionaries are initialised again in place. The value
    // texts were rendered earlier into strings of their own and do not change with them.
    for (mesk_test::random_list &rl : c.lists) {
        for (const mesk_elem &e : rl.elems) {
            sink = mesk_elem_length_check(&e.value, '|') + mesk_elem_length(&e);
            // The capacity is exactly the element's own length, so the output has no byte to
            // spare.
            sink = static_cast<std::uintptr_t>(mesk_render_elem(&e, c.output.data(), e.length));
        }
        // mesk_list_init receives only the elements, so the type is saved before it and put back
        // after it. That must happen before mesk_list_length_set, or the length would be computed
        // without the type.
        const mesk_string type = rl.list.type;
        mesk_list_init(&rl.list, rl.elems.data(), rl.elems.size());
        rl.list.type = type;
        sink = mesk_list_length_set(&rl.list);
        sink = static_cast<std::uintptr_t>(
            mesk_render_list(&rl.list, c.output.data(), c.output.size()));
    }
    for (mesk_test::random_dict &rd : c.dicts) {
        for (const mesk_dict_entry &e : rd.entries) {
            sink = mesk_dict_key_length(&e.key) + mesk_elem_length(&e.value);
            sink = static_cast<std::uintptr_t>(
                mesk_render_dict_key(&e.key, c.output.data(), e.key.length));
        }
        // Same order as for the lists: save the type, initialise, restore the type, and only then
        // set the length.
        const mesk_string type = rd.dict.type;
        mesk_dict_init(&rd.dict, rd.entries.data(), rd.entries.size());
        rd.dict.type = type;
        sink = mesk_dict_length_set(&rd.dict);
        sink = static_cast<std::uintptr_t>(
            mesk_render_dict(&rd.dict, c.output.data(), c.output.size()));
    }
    // The caller provides the five elements, one for each string passed below, so building the
    // list needs no storage from the library. The second string is empty on purpose, and the array
    // has to live until the list is rendered.
    mesk_elem id[5] = {};
    mesk_list list;
    mesk_packet_id(&list, id, "a", 1, "", 0, "ccc", 3, "d", 1, "e", 1);
    sink = static_cast<std::uintptr_t>(mesk_render_list(&list, c.output.data(), list.length));
}

// The caller's loop of a value parser over `text` in pieces of `step` bytes, joined in the
// corpus' own buffer: on `needs_input` codes the rest and the next piece become the buffer.
template <class State, class Set, class Rest, class Call, class NeedsInput>
void parse_value(corpus &c, const std::string &text, size_t step, State &state, Set set, Rest rest,
                 Call call, NeedsInput needs_input) {
    c.feeder->start(text, step);
    mesk_test::join_loop(
        *c.feeder, state,
        [&](State &s) {
            // Each parser has its own result type; converting to int32_t lets one template serve
            // them all, with negative values meaning an error throughout.
            const int32_t rc = call(s);
            sink = static_cast<std::uintptr_t>(rc);
            if (rc < 0) return mesk_test::after_call::stop;
            return needs_input(rc) ? mesk_test::after_call::join
                                   : mesk_test::after_call::call_again;
        },
        [rest](const State &s) { return rest(&s); },
        [set](State &s, const char *data, size_t length) { set(&s, data, length); });
}

// Feeds every value and every update to all four parsers, not just to the one it was written for,
// so each parser also works through syntax that belongs to another. The outputs are shared and
// only written, never compared.
void value_parsing(corpus &c) {
    mesk_string type{}, value{};
    char oper = 0;
    for (const std::vector<std::string> *texts : {&c.values, &c.updates}) {
        for (const std::string &text : *texts) {
            // The whole text, then pieces of 5 bytes and of 1. The braces around size_t give the
            // list a single element type, which the loop needs to deduce it.
            for (const size_t step : {text.size(), size_t{5}, size_t{1}}) {
                // A new state for every text and step, so an error or a half-read value cannot
                // carry over into the next run.
                mesk_parse_list_state list;
                mesk_parse_list_state_init(&list);
                parse_value(
                    c, text, step, list, mesk_parse_list_buffer_set, mesk_parse_list_remaining,
                    [&](mesk_parse_list_state &s) { return mesk_parse_list(&s, &type, &value); },
                    [](int32_t rc) {
                        // The end results ask for input as well, because the end of the buffer
                        // need not be the end of the value: if "|abc" is cut after "|ab", only the
                        // next piece shows that the element goes on. The other parsers below
                        // follow the same rule.
                        return rc == MESK_PARSE_LIST_NEED_MORE || rc == MESK_PARSE_LIST_END ||
                               rc == MESK_PARSE_LIST_ELEMENT_AT_END;
                    });
                mesk_parse_dict_state dict;
                mesk_parse_dict_state_init(&dict);
                parse_value(
                    c, text, step, dict, mesk_parse_dict_buffer_set, mesk_parse_dict_remaining,
                    [&](mesk_parse_dict_state &s) { return mesk_parse_dict(&s, &type, &value); },
                    [](int32_t rc) {
                        return rc == MESK_PARSE_DICT_NEED_MORE || rc == MESK_PARSE_DICT_END ||
                               rc == MESK_PARSE_DICT_VALUE_AT_END;
                    });
                mesk_parse_index_state index;
                mesk_parse_index_state_init(&index);
                parse_value(
                    c, text, step, index, mesk_parse_index_buffer_set, mesk_parse_index_remaining,
                    [&](mesk_parse_index_state &s) { return mesk_parse_index(&s, &value); },
                    [](int32_t rc) {
                        return rc == MESK_PARSE_INDEX_NEED_MORE || rc == MESK_PARSE_INDEX_END ||
                               rc == MESK_PARSE_INDEX_LIST_AT_END ||
                               rc == MESK_PARSE_INDEX_STRUCT_AT_END;
                    });
                // Updates have no init, buffer or remaining functions of their own here: the state
                // is accepted by those of the index parser, and only the parsing call differs.
                mesk_parse_update_state update;
                mesk_parse_index_state_init(&update);
                parse_value(
                    c, text, step, update, mesk_parse_index_buffer_set, mesk_parse_index_remaining,
                    [&](mesk_parse_update_state &s) {
                        return mesk_parse_update(&s, &oper, &value);
                    },
                    [](int32_t rc) {
                        return rc == MESK_PARSE_UPDATE_NEED_MORE || rc == MESK_PARSE_UPDATE_END ||
                               rc == MESK_PARSE_UPDATE_OPERATOR_AT_END;
                    });
            }
        }
    }
}

void keywords_and_tables(corpus &c) {
    const struct {
        const mesk_map_entry *rows;
        uint64_t count;
    } tables[] = {{mesk_rvars, mesk_rvars_num},
                  {mesk_var_types, mesk_var_types_num},
                  {mesk_methods, mesk_methods_num}};
    for (const std::string &k : c.keywords) {
        for (const auto &table : tables)
            for (int inherit = 0; inherit < 2; ++inherit)
                sink = static_cast<std::uintptr_t>(
                    mesk_map_lookup(table.rows, table.count, k.data(), k.size(), inherit));
        int32_t family = 0, flags = 0;
        sink = static_cast<std::uintptr_t>(mesk_method(k.data(), k.size(), &family, &flags));
        // Runs over all ordered pairs, 20 times 20, including each keyword with itself. Both roles
        // are therefore taken by empty, malformed, shorter and longer strings.
        for (const std::string &other : c.keywords) {
            sink = static_cast<std::uintptr_t>(
                mesk_inherits(other.data(), other.size(), k.data(), k.size()));
            sink = static_cast<std::uintptr_t>(
                mesk_matches(other.data(), other.size(), k.data(), k.size()));
        }
    }
}

// Callback for mesk_text that picks a value by the length of the variable's name: a 5-byte name
// such as "_nick" gets keywords[5], "_message_private", and a 1-byte name gets the empty string.
// The context must be the corpus' keyword vector, as the cast is unchecked. The value points into
// that vector instead of copying, so the callback itself allocates nothing.
int fill_variable(void *context, const char *name, uint64_t length, mesk_string *value) {
    const auto &keywords = *static_cast<const std::vector<std::string> *>(context);
    const std::string &k = keywords[length % keywords.size()];
    // Some names get no value, so that this answer is exercised too: "_to" has 3 bytes and returns
    // -1 with *value left untouched.
    if (name[0] == '_' && length % 3 == 0) return -1;
    *value = mesk_string{k.size(), k.data()};
    return 0;
}

// Every template, into a buffer of a few bytes that the caller empties whenever it is full.
void template_substitution(corpus &c) {
    for (const mesk_string &tmpl : mesk_templates) {
        for (const size_t capacity : {size_t{8}, size_t{64}, c.output.size()}) {
            mesk_text_state state{};
            state.tmpl = tmpl;
            // The smaller of the two sizes is used, so the state never claims more room than the
            // output buffer has.
            state.buffer = mesk_text_buffer{std::min(capacity, c.output.size()), c.output.data()};
            state.open_delim = mesk_string{1, "["};
            state.close_delim = mesk_string{1, "]"};
            // A limit on the calls, so that a template that never finishes ends the loop and
            // cannot hang the test.
            for (int calls = 0; calls < 1000; ++calls) {
                const mesk_text_rc rc = mesk_text(&state, fill_variable, &c.keywords);
                sink = static_cast<std::uintptr_t>(rc) + state.written;
                if (rc != MESK_TEXT_INCOMPLETE) break;
                // Nothing was written although the buffer was empty, so the next part does not fit
                // at this capacity and repeating the call would change nothing. A 16-byte value
                // such as "_message_private" cannot go into 8 bytes. The whole output buffer is
                // offered from here on. This test has to come before written is reset below.
                if (state.written == 0) state.buffer.length = c.output.size();
                // Resetting the count empties the buffer: the bytes are dropped, and the same
                // state goes on with the template where it stopped.
                state.written = 0;
            }
        }
    }
}

// Allocates on purpose, through both roads, to show that the counting sees it.
void probe(corpus &) {
    // Calling through volatile pointers keeps the compiler from removing the malloc and free pair,
    // which it may otherwise do as the memory is never used.
    void *(*volatile allocate_c)(std::size_t) = std::malloc;
    void (*volatile release_c)(void *) = std::free;
    release_c(allocate_c(8));
    // The volatile pointer serves the same purpose for new and delete. Together the probe makes
    // two calls by each road, the minimum that main expects.
    int *volatile p = new int(1);
    delete p;
}

// A plain function pointer needs no storage of its own, so calling an exercise adds nothing to the
// counts. The corpus is passed without const because the exercises write to its buffers, lists and
// dictionaries.
struct exercise {
    const char *name;
    void (*run)(corpus &);
};

// Each entry is counted and reported separately, so the name in a failing line tells which group
// of functions allocated. A new exported function is covered only once a function listed here
// calls it.
const exercise exercises[] = {
    {"packet assembly", assembly},
    {"packet rendering", rendering},
    {"modifier rendering", modifier_rendering},
    {"byte search", byte_search},
    {"integer formatting", integer_formatting},
    {"result names", result_names},
    {"version", version},
    {"uniform parsing", uniform_parsing},
    {"packet parsing", packet_parsing},
    {"keywords and tables", keywords_and_tables},
    {"list and dictionary assembly and rendering", value_assembly},
    {"value parsing", value_parsing},
    {"template substitution", template_substitution},
};

} // namespace

int main() {
    // Comes first, so that the counting is in place before the probe relies on it. The corpus is
    // built next, still outside any counted stretch.
    install_counting();
    corpus c = make_corpus();
    int failures = 0;

    start();
    probe(c);
    stop();
    // If the probe's own calls went unseen, a count of zero would prove nothing, so the test fails
    // here and runs no exercise.
    if (c_calls < 2 || new_calls < 2) {
        std::printf("FAIL: counting does not work (%ld C calls, %ld operator calls seen)\n",
                    c_calls.load(), new_calls.load());
        return 1;
    }

    for (const exercise &e : exercises) {
        // Each exercise has to begin at zero: the probe leaves both counters at 2 or more, and the
        // check below compares them with 0.
        start();
        e.run(c);
        // Counting ends before the result is printed, because printf may allocate a buffer for its
        // stream.
        stop();
        const bool clean = c_calls == 0 && new_calls == 0;
        std::printf("%s %s: %ld C allocator calls, %ld operator new/delete calls\n",
                    clean ? "ok  " : "FAIL", e.name, c_calls.load(), new_calls.load());
        // A failure does not end the loop, so one run reports every exercise that allocates.
        if (!clean) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
