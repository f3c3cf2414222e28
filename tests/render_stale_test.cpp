// Records changed after assembly without their length-set call: every renderer writes nothing
// outside the first `length` bytes, whatever the change, reports the record as stale, and a
// length-set call mends the record.
#include "mesk.h"

#include "support/guarded_buffer.hpp"
#include "support/strings.hpp"
#include "support/values.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace mesk_test;

namespace {

// Far longer than the 16 sentinel bytes, so a renderer that followed a changed field without a
// bound would run well past the record's length. It has static storage, so records may point at it
// freely.
const std::string long_text(100, 'L');

// Renders into a buffer of `length` bytes that ends before an inaccessible page, and into one
// with 16 sentinel bytes behind it, which must stay as they were; both give `expected`.
template <class Render>
void expect_inside(size_t length, Render render, mesk_render_rc expected = MESK_RENDER_ERR_STALE) {
    // The two buffers catch different mistakes. In the first, a write past the end faults at once.
    // In the second, the renderer is told that 16 more bytes are available, so only the record's
    // own length can hold it back.
    guarded_buffer exact(std::string(length, '#'));
    EXPECT_EQ(render(exact.data(), exact.size()), expected);
    std::string wide(length + 16, '#');
    EXPECT_EQ(render(wide.data(), wide.size()), expected);
    EXPECT_EQ(wide.substr(length), std::string(16, '#'));
}

// The change gets the modifiers as well as the packet, because the packet only points at them and
// an edit in the vector reaches it without any call.
struct packet_case {
    const char *what;
    std::function<void(mesk_packet &, std::vector<mesk_modifier> &)> change;
};

TEST(RenderStale, PacketStaysInsideItsLength) {
    // Shrinking matters as much as growing: the text then ends before the stored length, and that
    // must be reported too.
    const packet_case cases[] = {
        {"routing value grown", [](mesk_packet &, auto &m) { m[0].value = str(long_text); }},
        {"routing value shrunk", [](mesk_packet &, auto &m) { m[0].value = str("r"); }},
        {"routing count grown", [](mesk_packet &p, auto &) { p.routing.count = 3; }},
        {"entity value grown", [](mesk_packet &, auto &m) { m[3].value = str(long_text); }},
        {"entity flag asks for a length",
         [](mesk_packet &, auto &m) { m[4].flag = MESK_LENGTH_REQUIRED; }},
        {"body grown", [](mesk_packet &p, auto &) { p.body = str(long_text); }},
        {"method grown", [](mesk_packet &p, auto &) { p.method = str(long_text); }},
        {"body shrunk", [](mesk_packet &p, auto &) { p.body = str("b"); }},
        {"state operation added", [](mesk_packet &p, auto &) { p.stateop = '='; }},
        {"raw content set", [](mesk_packet &p, auto &) { p.content = str(long_text); }},
        {"content-length flag written",
         [](mesk_packet &p, auto &) { p.flag = MESK_LENGTH_REQUIRED; }},
    };
    for (const packet_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, since the changes edit it. Entries 0 and 1 are routing and 3
        // and 4 entity. Entry 2 belongs to neither, so raising the routing count to 3 reaches a
        // valid modifier and stays within the array.
        std::vector<mesk_modifier> m = {modifier(':', "_source", "mesk://a.example/~bo"),
                                        modifier(':', "_target", "mesk://a.example/@lobby"),
                                        modifier(':', "_counter", "7"),
                                        modifier(':', "_nick", "bo", MESK_LENGTH_REQUIRED),
                                        modifier(':', "_language", "en", MESK_LENGTH_OMITTED)};
        // Every flag is settled before assembly, so a case differs from the assembled packet only
        // by its own change.
        for (mesk_modifier &r : m)
            if (r.flag == MESK_LENGTH_UNDECIDED) r.flag = MESK_LENGTH_OMITTED;
        mesk_packet p;
        mesk_packet_init(&p, m.data(), 2, m.data() + 3, 2, "_message", 8, "hello there", 11, 0,
                         MESK_LENGTH_OMITTED);
        // This must come after init and before any length-set call: p.length still describes the
        // old text.
        c.change(p, m);
        expect_inside(p.length, [&](char *b, size_t n) { return mesk_render(&p, b, n); });

        const std::string head = ":_source_relay\tmesk://relay.example\n";
        // Filled by hand because mesk_routed_init would assemble a fresh packet and hide the
        // change. The outer length agrees with the inner one, and both are out of date.
        mesk_routed_packet r{str(head), p, head.size() + p.length};
        expect_inside(r.length, [&](char *b, size_t n) { return mesk_render_routed(&r, b, n); });

        // Recomputed, the record renders its own text again.
        mesk_packet_length_set(&p);
        // The extra byte shows where rendering stops: the last three characters must be the end
        // mark and one untouched filler.
        std::string fresh(p.length + 1, '#');
        ASSERT_EQ(mesk_render(&p, fresh.data(), fresh.size()), MESK_RENDER_OK);
        EXPECT_EQ(fresh.substr(p.length - 2), "|\n#");
    }
}

// One set of changes serves both containers. They act on a vector of elements, which is the list's
// own storage but only a copy of the dictionary's values.
TEST(RenderStale, ListAndDictionaryStayInsideTheirLength) {
    using change = std::function<void(std::vector<mesk_elem> &, mesk_string &)>;
    const struct {
        const char *what;
        change apply;
        // Picks the result expected when the first element is rendered alone. Changing the second
        // element or the list's type leaves the first one valid, so it must still succeed.
        bool first_changed; // whether the first element itself is stale
    } cases[] = {
        {"value grown", [](auto &e, auto &) { e[0].value = str(long_text); }, true},
        {"value shrunk", [](auto &e, auto &) { e[1].value = str("v"); }, false},
        {"type grown", [](auto &e, auto &) { e[1].type = str(long_text); }, false},
        {"flag asks for a length", [](auto &e, auto &) { e[0].flag = MESK_LENGTH_REQUIRED; },
         true},
        {"computed length grown", [](auto &e, auto &) { e[0].length += 50; }, true},
        {"value type grown", [](auto &, mesk_string &type) { type = str(long_text); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<mesk_elem> elems = {elem("", "abc"), elem("_t", "xyz"), elem("", "0123456789")};
        mesk_list list;
        mesk_list_init(&list, elems.data(), elems.size());
        c.apply(elems, list.type);
        expect_inside(list.length,
                      [&](char *b, size_t n) { return mesk_render_list(&list, b, n); });

        std::vector<mesk_dict_entry> entries = {entry("ka", "", "abc"), entry("k}", "_t", "xyz"),
                                                entry("k", "", "0123456789")};
        mesk_dict dict;
        mesk_dict_init(&dict, entries.data(), entries.size());
        std::vector<mesk_elem> values;
        for (const mesk_dict_entry &e : entries)
            values.push_back(e.value);
        // The values are changed outside the dictionary and then written back into the same
        // entries. The vector must not be reallocated, as the dictionary was assembled over its
        // storage.
        c.apply(values, dict.type);
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].value = values[i];
        // The key's stored length stays as it was, so the first key is stale in every case, as the
        // separate key check below relies on.
        entries[0].key.value = str(long_text); // a key changed as well
        expect_inside(dict.length,
                      [&](char *b, size_t n) { return mesk_render_dict(&dict, b, n); });

        // The copy keeps the element's stored length, right or wrong. In the case that adds 50 to
        // it, the buffers grow with it while the text does not, and the mismatch must be reported.
        mesk_elem one = elems[0];
        expect_inside(
            one.length, [&](char *b, size_t n) { return mesk_render_elem(&one, b, n); },
            c.first_changed ? MESK_RENDER_ERR_STALE : MESK_RENDER_OK);
        mesk_dict_key key = entries[0].key;
        expect_inside(key.length,
                      [&](char *b, size_t n) { return mesk_render_dict_key(&key, b, n); });

        // Recomputed, the list renders again.
        mesk_list_length_set(&list);
        std::string fresh(list.length, '#');
        EXPECT_EQ(mesk_render_list(&list, fresh.data(), fresh.size()), MESK_RENDER_OK);
    }
}

} // namespace
