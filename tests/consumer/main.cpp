// Links the installed library through the C++ layer: builds a packet, reads it back in pieces
// with the reader part included alone (reader_part.cpp).
#include <mesk.hpp>

#include <string>
#include <string_view>

std::string read_events(std::string_view wire);

int main() {
    std::string wire;
    mesk::packet_builder builder;
    builder.routing(':', "_target", "room").entity(':', "_nick", "bob").method("_message");
    if (builder.body("hello").append_to(wire)) return 1;
    return read_events(wire) == "_targetroom;_nickbob;_messagehello;;" ? 0 : 1;
}
