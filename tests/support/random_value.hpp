// Pseudo-random lists and dictionaries for property tests: the records, and the bytes they
// point to.
#pragma once

#include "mesk.h"

#include "strings.hpp"

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace mesk_test {

// Draws lists and dictionaries whose elements point into strings stored beside them. Both next()
// overloads work alike: empty the record, draw one to six items, hand the finished array to the
// init call, set the container's own type, and set the length last. The record must stay alive
// while its list or dictionary is in use, and a copy's elements would still point into the
// original's strings.
struct random_list {
    std::deque<std::string> bytes; // stable storage for every type and value
    std::vector<mesk_elem> elems;
    mesk_list list{};
};

// `bytes` holds the keys, values and types of the entries and the dictionary's own type; being a
// deque, it doesn't move them as it grows.
struct random_dict {
    std::deque<std::string> bytes;
    std::vector<mesk_dict_entry> entries;
    mesk_dict dict{};
};

class value_generator {
  public:
    explicit value_generator(std::uint64_t seed) : rng_(seed) {}

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    // A list of one to six elements, assembled with flags undecided or required.
    void next(random_list &out) {
        out = random_list{};
        const size_t count = 1 + pick(6);
        for (size_t i = 0; i < count; ++i) {
            mesk_elem e{};
            // Half the types are empty; the empty string is stored as well, so the record gets
            // length 0 with a non-null pointer.
            e.type = str(keep(out.bytes, pick(2) ? name() : std::string()));
            e.value = str(keep(out.bytes, text()));
            e.flag = flag();
            out.elems.push_back(e);
        }
        // The array's address is taken only after the last push_back, since growth can move the
        // elements.
        mesk_list_init(&out.list, out.elems.data(), out.elems.size());
        out.list.type = str(keep(out.bytes, pick(2) ? name() : std::string()));
        mesk_list_length_set(&out.list);
    }

    // A dictionary of one to six entries, assembled with flags undecided or required.
    void next(random_dict &out) {
        out = random_dict{};
        const size_t count = 1 + pick(6);
        for (size_t i = 0; i < count; ++i) {
            mesk_dict_entry e{};
            // Only the key's value and flag are set, the rest stays zero; nothing keeps keys from
            // being empty or repeated.
            e.key.value = str(keep(out.bytes, text()));
            e.key.flag = flag();
            e.value.type = str(keep(out.bytes, pick(2) ? name() : std::string()));
            e.value.value = str(keep(out.bytes, text()));
            e.value.flag = flag();
            out.entries.push_back(e);
        }
        mesk_dict_init(&out.dict, out.entries.data(), out.entries.size());
        out.dict.type = str(keep(out.bytes, pick(2) ? name() : std::string()));
        mesk_dict_length_set(&out.dict);
    }

    std::string name() {
        static constexpr char chars[] =
            "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string s(1 + pick(8), '_');
        for (char &c : s)
            c = chars[pick(sizeof chars - 1)];
        return s;
    }

    // Bytes with the value syntaxes' delimiters, spaces and digits over-represented.
    std::string text() {
        // 0 is listed twice, so two picks in nine are empty; 9, 10 and 11 lie where a decimal
        // length gains its second digit.
        static constexpr size_t sizes[] = {0, 0, 1, 2, 3, 9, 10, 11, 40};
        size_t size = sizes[pick(std::size(sizes))];
        if (pick(25) == 0) size = 100 + pick(300);
        std::string s(size, 'x');
        for (char &c : s) {
            switch (pick(10)) {
            case 0: c = '|'; break;
            case 1: c = '{'; break;
            case 2: c = '}'; break;
            case 3: c = ' '; break;
            case 4: c = static_cast<char>('0' + pick(10)); break;
            case 5: c = "=:#."[pick(4)]; break;
            // Any byte may come out, zero and newline included, and no later step filters it.
            case 6: c = static_cast<char>(pick(256)); break;
            default: c = static_cast<char>('a' + pick(26)); break;
            }
        }
        return s;
    }

    // One flag in three is required, the others undecided; omitted is never drawn, whatever
    // delimiters the text holds.
    mesk_length_mode flag() { return pick(3) == 0 ? MESK_LENGTH_REQUIRED : MESK_LENGTH_UNDECIDED; }

    static const std::string &keep(std::deque<std::string> &bytes, std::string s) {
        return bytes.emplace_back(std::move(s));
    }

  private:
    std::mt19937_64 rng_;
};

} // namespace mesk_test
