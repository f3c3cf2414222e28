// Hostile peers for the relay's load generator, each on its own connection and thread with
// blocking sockets: "garbage" sends bytes that are no packet, "cut" closes in the middle of a
// packet, "huge" announces a value of 2^60 bytes and stops, "drip" sends a long body without
// a content length one byte per write, and "sink" registers and never reads while another
// connection floods it. Each checks that the relay dealt with it: a failure packet naming the
// code and offset its own reader finds in the same bytes, or the disconnection of the sink.
#pragma once

#include <mesk.hpp>

#include <string>

namespace hostile {

struct settings {
    int port = 0;
    std::size_t drip_bytes = std::size_t{4} << 20;
    mesk::reader_options limits; // the relay's, which decide the failures expected
};

struct outcome {
    bool ok = false;
    std::string what;
};

// Connects to the relay on the loopback address, with TCP_NODELAY set and a receive buffer of that size unless it
// is 0; exits the process if that fails.
int connect_to(int port, bool blocking, int receive_buffer = 0);

// Plays the named peer to the end; an unknown name fails.
outcome play(const std::string &name, const settings &s);

} // namespace hostile
