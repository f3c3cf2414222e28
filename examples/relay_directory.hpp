// What a relay node asks of the rest of its cluster, free of I/O: who holds a name across
// the nodes, and carrying a packet to the node that holds its target. The router (relay.hpp)
// calls a directory; the directory answers later, through the router's claimed(),
// undelivered(), revoked() and deliver(), never from inside the call that asked (so the
// router is not entered while it routes), and router::resume() once it takes packets again
// after refusing one for now. A ticket names a connection for as long as it is
// open: descriptors are reused, tickets are not.
#pragma once

#include <cstdint>
#include <string_view>

namespace relay {

using connection = int;

struct ticket {
    connection c = -1;
    std::uint64_t serial = 0; // unique among the connections of one router
};

// The answer to a claim.
enum class claim_answer {
    granted,    // the name is this node's now
    taken,      // another node holds it
    unreachable // no answer could be had: the name is not this node's
};

// Why a packet did not reach the node holding its target.
enum class forward_failure {
    nonexistent,      // no node holds the name
    node_unreachable, // the node holding it is not listening
    bus_unreachable   // the directory is not connected, or lost its connection before it knew
};

class directory {
  public:
    virtual ~directory() = default;
    // Claims `name` for the connection of `t` (answered with router::claimed).
    virtual void claim(ticket t, std::string_view name) = 0;
    // Gives up a name this node holds (no answer).
    virtual void release(std::string_view name) = 0;
    // Carries `bytes`, a packet from the connection of `from`, to the node holding `target`;
    // a failure is answered with router::undelivered, a success not at all. False when it
    // cannot take the packet now: the router keeps it, and the sender's later ones, until
    // router::resume().
    virtual bool forward(ticket from, std::string_view target, std::string_view bytes) = 0;
};

} // namespace relay
