// Writes a stream of pseudo-random packets assembled and rendered by the library: every kind
// of modifier, length decision, state operation and body, with list and dictionary values
// among them, and raw packets when asked.
//
//   mesk_random_stream FILE SEED COUNT RAW    (RAW 1: raw packets among them)
#include "mesk.h"

#include "random_packet.hpp"
#include "random_value.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FILE SEED COUNT RAW\n", argv[0]);
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 2;
    const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
    const std::size_t count = std::strtoull(argv[3], nullptr, 10);
    const bool raw = argv[4][0] == '1';
    mesk_test::packet_generator packets(seed);
    mesk_test::value_generator values(seed + 1);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        mesk_test::random_packet p;
        packets.next(p);
        if (p.raw && !raw) {
            --i;
            continue;
        }
        // Some packets carry a list and a dictionary value, as their variables' families say.
        mesk_test::random_list list;
        mesk_test::random_dict dict;
        std::string list_bytes, dict_bytes;
        if (!p.raw && packets.pick(3) == 0) {
            values.next(list);
            values.next(dict);
            list_bytes.resize(list.list.length);
            dict_bytes.resize(dict.dict.length);
            if (mesk_render_list(&list.list, list_bytes.data(), list_bytes.size()) != 0 ||
                mesk_render_dict(&dict.dict, dict_bytes.data(), dict_bytes.size()) != 0)
                return 3;
            p.entity.push_back({{7, "_list_v"},
                                {list_bytes.size(), list_bytes.data()},
                                MESK_LENGTH_REQUIRED,
                                ':'});
            p.entity.push_back({{11, "_dict_thing"},
                                {dict_bytes.size(), dict_bytes.data()},
                                MESK_LENGTH_REQUIRED,
                                '='});
            p.packet.entity = {p.entity.size(), p.entity.data()};
            p.packet.flag = mesk_packet_length_check(&p.packet);
            mesk_packet_length_set(&p.packet);
        }
        bytes.resize(p.packet.length);
        if (mesk_render(&p.packet, bytes.data(), bytes.size()) != MESK_RENDER_OK) return 3;
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return 2;
    }
    return std::fclose(out) == 0 ? 0 : 2;
}
