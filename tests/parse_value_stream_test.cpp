// Streaming properties of the value parsers: input read whole, cut in two at every byte and
// fed one byte at a time gives the same items; what the writers produce reads back unchanged.
#include "mesk.h"

#include "support/random_value.hpp"
#include "support/strings.hpp"
#include "support/value_stream.hpp"
#include "support/values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace mesk_test;

namespace {

std::vector<item> expected_items(const mesk_list &list) {
    std::vector<item> out;
    if (list.type.length != 0) out.push_back({"list type", "", ""});
    for (size_t i = 0; i < list.count; ++i) {
        const mesk_elem &e = list.elems[i];
        out.push_back({"element", std::string(view(e.type)), std::string(view(e.value))});
    }
    return out;
}

std::vector<item> expected_items(const mesk_dict &dict) {
    std::vector<item> out;
    if (dict.type.length != 0) out.push_back({"dict type", "", ""});
    for (size_t i = 0; i < dict.count; ++i) {
        const mesk_dict_entry &e = dict.entries[i];
        out.push_back({"key", "", std::string(view(e.key.value))});
        out.push_back({"value", std::string(view(e.value.type)), std::string(view(e.value.value))});
    }
    return out;
}

// The read items with the type keyword's text cleared (it arrives in `type`).
std::vector<item> without_type_text(std::vector<item> items) {
    for (item &i : items) {
        if (i.kind.ends_with(" type")) {
            i.type.clear();
            i.value.clear();
        }
    }
    return items;
}

TEST(ListStream, AssembledListsReadBackWholeCutAndByteByByte) {
    value_generator gen(20261220);
    random_list r;
    for (int round = 0; round < 100; ++round) {
        gen.next(r);
        const std::string bytes = rendered(r.list);
        ASSERT_EQ(bytes.size(), r.list.length);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + bytes);
        const std::vector<item> whole = read_every_way<list_traits>(bytes);
        ASSERT_FALSE(::testing::Test::HasFailure());
        EXPECT_EQ(without_type_text(whole), expected_items(r.list));
        if (r.list.type.length != 0) {
            EXPECT_EQ(whole.front().type, view(r.list.type));
        }
    }
}

TEST(ListStream, HandPickedCutsAgreeWithWholeRead) {
    for (const char *input : {"_list_x|=_nick alice|10 0123456789| bob", "|=_t:3 a|b|=_u", "||",
                              "|12 0123456789ab|0 |5|", "_t", "|=_t: abc|007 abcdefg"})
        read_every_way<list_traits>(input);
}

TEST(DictStream, AssembledDictionariesReadBackWholeCutAndByteByByte) {
    value_generator gen(1111);
    random_dict r;
    for (int round = 0; round < 100; ++round) {
        gen.next(r);
        const std::string bytes = rendered(r.dict);
        ASSERT_EQ(bytes.size(), r.dict.length);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + bytes);
        const std::vector<item> whole = read_every_way<dict_traits>(bytes);
        ASSERT_FALSE(::testing::Test::HasFailure());
        // Keys come back exactly as given, those written without a length included.
        EXPECT_EQ(without_type_text(whole), expected_items(r.dict));
        if (r.dict.type.length != 0) {
            EXPECT_EQ(whole.front().type, view(r.dict.type));
        }
    }
}

TEST(DictStream, HandPickedCutsAgreeWithWholeRead) {
    for (const char *input : {"_dict{4 nick}=_nick bob{5 color}=_color:3 red{ x}", "{}{}",
                              "{  sp}=_t{3 }}}5 ab{cd{", "{ ka} va{ka}5{", "_d"})
        read_every_way<dict_traits>(input);
}

// Writes index paths (and updates) with their expected items.
class path_writer {
  public:
    explicit path_writer(std::uint64_t seed) : gen_(seed) {}

    size_t pick(size_t n) { return gen_.pick(n); }

    // Appends one to five path elements to `out` and their items to `items`.
    void path(std::string &out, std::vector<item> &items) {
        const size_t count = 1 + pick(5);
        for (size_t i = 0; i < count; ++i)
            element(out, items);
    }

    void element(std::string &out, std::vector<item> &items) {
        switch (pick(4)) {
        case 0: {
            const std::uint64_t n = pick(3) == 0 ? gen_.pick(1000000) : pick(20);
            out += '#' + std::string(pick(4) == 0 ? pick(3) : 0, '0') + std::to_string(n);
            items.push_back({"position", "", std::to_string(n)});
            break;
        }
        case 1: {
            const std::string name = gen_.name();
            out += '.' + name;
            items.push_back({"member", "", name});
            break;
        }
        case 2: {
            // With its length the key may hold anything, "}" and spaces included.
            const std::string key = gen_.text();
            out += '{' + std::to_string(key.size()) + ' ' + key + '}';
            items.push_back({"key", "", key});
            break;
        }
        default: {
            std::string key = gen_.text().substr(0, 9);
            std::erase(key, '}');
            // The writer's form is " " and the key; a key that cannot be mistaken for a
            // length or lose a space may also go without it.
            const bool bare =
                !key.empty() && key[0] != ' ' && !std::isdigit(key[0] & 0xff) && pick(2) == 0;
            out += '{' + std::string(bare ? "" : " ") + key + '}';
            items.push_back({"key", "", key});
            break;
        }
        }
    }

    // Appends one to four updates. Values with a length are followed by a separator byte
    // (any byte; after the last update only sometimes); the last update may instead carry a
    // value without a length, which runs to the end. Returns where that value begins, or
    // SIZE_MAX when every value has a length.
    size_t updates(std::string &out, std::vector<item> &items) {
        const size_t count = 1 + pick(4);
        for (size_t i = 0; i < count; ++i) {
            if (pick(3) != 0) path(out, items);
            const char oper = "!+-:=?@"[pick(7)];
            const std::string type = pick(3) == 0 ? std::string() : gen_.name();
            out += ' ';
            out += oper;
            out += type;
            items.push_back({std::string("operator ") + oper, type, type});
            const bool last = i + 1 == count;
            if (last && pick(3) == 0) {
                const std::string value = gen_.text();
                out += ' ';
                const size_t start = out.size();
                out += value;
                if (!value.empty()) items.push_back({"value", "", value});
                return start;
            }
            const std::string value = pick(5) == 0 ? std::string() : gen_.text();
            out += ':' + std::string(pick(5) == 0 ? 1 : 0, '0') + std::to_string(value.size()) +
                   ' ' + value;
            items.push_back({"value", "", value});
            if (!last || pick(2) == 0) out += "\n \x7f#{"[pick(6)];
        }
        return SIZE_MAX;
    }

  private:
    value_generator gen_;
};

TEST(IndexStream, WrittenPathsReadBackWholeCutAndByteByByte) {
    path_writer writer(77);
    for (int round = 0; round < 100; ++round) {
        std::string path;
        std::vector<item> expected;
        writer.path(path, expected);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + path);
        EXPECT_EQ(read_every_way<index_traits>(path), expected);
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
}

TEST(UpdateStream, WrittenUpdatesReadBackWholeCutAndByteByByte) {
    // A value without a length ends where the buffer ends, so such a value is read whole:
    // cuts go up to its first byte.
    path_writer writer(4242);
    for (int round = 0; round < 100; ++round) {
        std::string updates;
        std::vector<item> expected;
        const size_t open_value = writer.updates(updates, expected);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + updates);
        EXPECT_EQ(read_every_way<update_traits>(updates, open_value, open_value == SIZE_MAX),
                  expected);
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
}

TEST(UpdateStream, HandPickedCutsAgreeWithWholeRead) {
    for (const char *input : {".members#0 =_nick:5 alice\n.count +_amount:1 1",
                              " =_t:0 \n#1 =_u:1 c", "{3 abc} =:0 {3 x}y} ?:3 abc", " =_t:0 "})
        read_every_way<update_traits>(input);
}

TEST(IndexStream, HandPickedCutsAgreeWithWholeRead) {
    for (const char *input :
         {"#2{alice}.nick{3 x}y}#10", "#2{5 alice}.nick", "{3 abc}{de}", "{0 }{}{ }#0", "{ ab}.x"})
        read_every_way<index_traits>(input);
}

} // namespace
