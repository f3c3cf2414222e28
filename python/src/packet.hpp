// The Python face of a whole packet: mesk.Packet holds the C++ layer's packet and the bytes it
// came in, and turns fields into Python objects when they are first read.
#ifndef MESK_PYTHON_PACKET_HPP
#define MESK_PYTHON_PACKET_HPP

#include "binding.hpp"

#include <string>

namespace mesk_python {

struct packet_object {
    mesk::packet packet;
    std::string bytes; // as they came in the stream
    // Conversions made on first use.
    py::object routing, entity, body, data;
};

void bind_packet(py::module_ &m);

} // namespace mesk_python

#endif
