// Reads packets from standard input with the stream reader and prints each packet's method
// and body; values come joined, however the input is split.
#include <mesk.hpp>

#include <cstdio>
#include <iostream>
#include <string_view>

int main() {
    mesk::stream_reader reader;
    char chunk[4096];
    std::size_t packets = 0;
    bool more = true;
    while (more) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        if (got != 0) {
            reader.feed(std::string_view(chunk, got));
        } else {
            reader.finish();
            more = false;
        }
        while (std::optional<mesk::event> e = reader.next()) {
            if (e->kind == mesk::event_kind::body) {
                const mesk::method_info method = mesk::method_info::of(e->name);
                std::cout << e->name << " (id " << method.id << ", family " << method.family
                          << "): " << e->value << '\n';
            } else if (e->kind == mesk::event_kind::end) {
                ++packets;
            }
        }
    }
    if (const mesk::error &error = reader.status()) {
        std::cerr << "error " << error.name() << " at byte " << error.offset << '\n';
        return 1;
    }
    std::cout << packets << " packets\n";
    return 0;
}
