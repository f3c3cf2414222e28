// Links the installed library through the C++ layer: builds a packet, reads it back in pieces.
#include <mesk.hpp>

#include <string>

int main() {
    std::string wire;
    mesk::packet_builder builder;
    builder.routing(':', "_target", "room").entity(':', "_nick", "bob").method("_message");
    if (builder.body("hello").append_to(wire)) return 1;
    mesk::stream_reader reader;
    std::string seen;
    for (char c : wire) {
        reader.feed(std::string_view(&c, 1));
        while (auto e = reader.next())
            seen.append(e->name).append(e->value).append(";");
    }
    reader.finish();
    if (reader.next() || reader.status()) return 1;
    return seen == "_targetroom;_nickbob;_messagehello;;" ? 0 : 1;
}
