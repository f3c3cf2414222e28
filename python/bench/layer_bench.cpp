// The C++ layer's packet reader alone on a stream file, fed in 64 KiB chunks as the Python
// benchmark feeds the binding and read through next_view() as the binding reads it:
// `mesk_python_layer_bench FILE [REPEATS]` prints one JSON line with the best time per pass,
// so bench.py can tell what crossing into Python adds per packet.
#include <mesk.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    constexpr std::size_t chunk = 64 * 1024;
    double best = 1e300;
    std::size_t packets = 0, checksum = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        mesk::packet_reader reader;
        packets = checksum = 0;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            reader.feed(std::string_view(stream).substr(at, chunk));
            while (std::optional<mesk::packet_view> p = reader.next_view()) {
                ++packets;
                checksum += p->method.size() + p->body.size() + p->routing.size();
            }
        }
        reader.finish();
        if (reader.next_view() || reader.status()) {
            std::fprintf(stderr, "malformed stream: %s\n", reader.status().name());
            return 1;
        }
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("{\"packets\": %zu, \"bytes\": %zu, \"seconds\": %.9f, \"checksum\": %zu}\n",
                packets, stream.size(), best, checksum);
    return 0;
}
