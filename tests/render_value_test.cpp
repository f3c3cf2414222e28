// List and dictionary renderers: exact output, short buffers, and nothing written past length.
#include "mesk.h"

#include "support/strings.hpp"
#include "support/values.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace mesk_test;

namespace {

// Short names for the two length modes, so the shape tables below stay readable.
constexpr mesk_length_mode R = MESK_LENGTH_REQUIRED, O = MESK_LENGTH_OMITTED;

// Calls `render` on a buffer of `size` bytes followed by sentinels; returns the code and the
// whole buffer, sentinels included.
template <class F> std::pair<mesk_render_rc, std::string> into(size_t size, F render) {
    // The eight extra bytes belong to the string, so an overrun of up to eight bytes lands in
    // valid memory and shows up as a changed '#' instead of corrupting something else.
    std::string buffer(size + 8, '#');
    const mesk_render_rc rc = render(buffer.data(), size);
    return {rc, buffer};
}

// Covers each way an element is written: "abc" gets only a space, "a|b" needs the length 3 because
// it holds the delimiter, and the ten-byte value carries its length too. A typed empty value is
// just "=_t", and an untyped empty one leaves a bare '|'.
TEST(RenderList, ExampleByteForByteAndShortBuffer) {
    mesk_elem elems[] = {elem("", "abc"),  elem("", "a|b"),   elem("", "0123456789"),
                         elem("_t", "xy"), elem("_t", "x|y"), elem("_t", ""),
                         elem("", "")};
    mesk_list list;
    mesk_list_init(&list, elems, 7);
    auto render = [&](char *b, size_t n) { return mesk_render_list(&list, b, n); };
    // 47 is the exact rendered size: 5 + 6 + 14 + 7 + 10 + 4 + 1 bytes for the seven elements,
    // each with its '|'.
    const auto [ok, whole] = into(47, render);
    EXPECT_EQ(ok, MESK_RENDER_OK);
    EXPECT_EQ(whole, "| abc|3 a|b|10 0123456789|=_t xy|=_t:3 x|y|=_t|" + std::string(8, '#'));
    // One byte too few must be refused before anything is written, so all 46 + 8 = 54 bytes are
    // still '#', with no truncated prefix.
    const auto [short_rc, untouched] = into(46, render);
    EXPECT_EQ(short_rc, MESK_RENDER_ERR_BUFFER);
    EXPECT_EQ(untouched, std::string(54, '#'));
}

TEST(RenderDict, ExampleByteForByteAndShortBuffer) {
    mesk_dict_entry entries[] = {entry("ka", "", "va"), entry("k}2", "_t", "v{2"),
                                 entry("", "", ""), entry("0123456789", "", "0123456789")};
    mesk_dict dict;
    mesk_dict_init(&dict, entries, 4);
    auto render = [&](char *b, size_t n) { return mesk_render_dict(&dict, b, n); };
    // The four entries take 8 + 16 + 2 + 28 = 54 bytes. The key "k}2" and the value "v{2" hold
    // braces, so both are written with their length.
    const auto [ok, whole] = into(54, render);
    EXPECT_EQ(ok, MESK_RENDER_OK);
    EXPECT_EQ(whole,
              "{ ka} va{3 k}2}=_t:3 v{2{}{10 0123456789}10 0123456789" + std::string(8, '#'));
    const auto [short_rc, untouched] = into(53, render);
    EXPECT_EQ(short_rc, MESK_RENDER_ERR_BUFFER);
    EXPECT_EQ(untouched, std::string(61, '#'));
}

TEST(RenderList, TypedAndEmpty) {
    mesk_elem e = elem("", "abc");
    mesk_list list;
    mesk_list_init(&list, &e, 1);
    list.type = str("_list_x");
    // Setting the type after init leaves the recorded length without the 7 bytes of "_list_x", so
    // it has to be recomputed before rendering.
    mesk_list_length_set(&list);
    EXPECT_EQ(rendered(list), "_list_x| abc");

    mesk_list none;
    mesk_list_init(&none, nullptr, 0);
    // An empty list renders to zero bytes, so a null buffer of size 0 is enough, and a larger
    // buffer must stay untouched.
    EXPECT_EQ(mesk_render_list(&none, nullptr, 0), MESK_RENDER_OK);
    char one = '#';
    EXPECT_EQ(mesk_render_list(&none, &one, 1), MESK_RENDER_OK);
    EXPECT_EQ(one, '#');
}

TEST(RenderElem, Shapes) {
    struct {
        mesk_elem e;
        std::string_view text;
    } cases[] = {{elem("_t", "abc", R), "=_t:3 abc"},
                 {elem("_t", "abc", O), "=_t abc"},
                 {elem("", "abc", R), "3 abc"},
                 {elem("", "abc", O), " abc"},
                 {elem("_t", "", R), "=_t"},
                 {elem("", "", R), ""},
                 {elem("", "0123456789", R), "10 0123456789"}};
    for (auto &c : cases) {
        // No list is initialized around these elements, so the test stores each length itself
        // before it renders.
        c.e.length = mesk_elem_length(&c.e);
        // The sizes used below assume that this length is right, so a mismatch ends the test here.
        ASSERT_EQ(c.e.length, c.text.size());
        auto render = [&](char *b, size_t n) { return mesk_render_elem(&c.e, b, n); };
        const auto [ok, out] = into(c.text.size(), render);
        EXPECT_EQ(ok, MESK_RENDER_OK);
        EXPECT_EQ(out, std::string(c.text) + std::string(8, '#'));
        // With an empty text, size() - 1 would wrap to the largest size_t and tell the renderer
        // that it has an enormous buffer.
        if (c.text.empty()) continue;
        const auto [short_rc, untouched] = into(c.text.size() - 1, render);
        EXPECT_EQ(short_rc, MESK_RENDER_ERR_BUFFER) << c.text;
        EXPECT_EQ(untouched, std::string(c.text.size() + 7, '#'));
    }
}

TEST(RenderDictKey, Shapes) {
    mesk_dict_entry with = entry("abc", "", "", R), without = entry("abc", "", "", O);
    mesk_dict_entry empty = entry("", "", "", R);
    // As with the single elements, no dictionary is initialized here, so each key's length is
    // computed by hand.
    for (mesk_dict_entry *e : {&with, &without, &empty})
        e->key.length = mesk_dict_key_length(&e->key);
    auto key_text = [](const mesk_dict_key &k, size_t size) {
        return into(size, [&](char *b, size_t n) { return mesk_render_dict_key(&k, b, n); });
    };
    // The key is rendered without its braces: "3 abc" is 1 + 1 + 3 = 5 bytes, and " abc" with the
    // length omitted is 4.
    EXPECT_EQ(key_text(with.key, 5).second, "3 abc########");
    EXPECT_EQ(key_text(without.key, 4).second, " abc########");
    EXPECT_EQ(key_text(empty.key, 0).first, MESK_RENDER_OK);
    EXPECT_EQ(key_text(empty.key, 0).second, "########");
    EXPECT_EQ(key_text(with.key, 4).first, MESK_RENDER_ERR_BUFFER);
}

TEST(RenderDict, EmptyKeysAndTypedEmptyValues) {
    mesk_dict_entry entries[] = {entry("", "", ""), entry("k", "_t", ""), entry("", "_u", "")};
    mesk_dict dict;
    mesk_dict_init(&dict, entries, 3);
    dict.type = str("_d");
    mesk_dict_length_set(&dict);
    // An empty key gives "{}" with no space or length, and an empty value adds nothing but its
    // type, if it has one.
    EXPECT_EQ(rendered(dict), "_d{}{ k}=_t{}=_u");
}

TEST(RenderList, StaleRecordStaysInsideTheBuffer) {
    // A value changed after assembly without recomputing: the renderer says so, and no byte
    // lands past the buffer.
    mesk_elem elems[] = {elem("", "ab"), elem("", "cd")};
    mesk_list list;
    mesk_list_init(&list, elems, 2);
    // The list was measured as "| ab| cd", 8 bytes, while the new value alone has 19, so the
    // recorded lengths no longer match the data.
    elems[0].value = str("a much longer value");
    const auto [rc, out] =
        into(list.length, [&](char *b, size_t n) { return mesk_render_list(&list, b, n); });
    EXPECT_EQ(rc, MESK_RENDER_ERR_STALE);
    // Only the sentinels are compared; what the failed call leaves inside the first list.length
    // bytes is not fixed here.
    EXPECT_EQ(out.substr(list.length), std::string(8, '#'));
}

} // namespace
