// Whole packets between the C++ layer and Python: a mesk.Packet record (mesk/_types.py) is
// made from a packet as read, with all its fields, and a packet is made from a record again
// for a builder to rebuild it.
#ifndef MESK_PYTHON_PACKET_HPP
#define MESK_PYTHON_PACKET_HPP

#include "binding.hpp"

#include <string_view>

namespace mesk_python {

// The record of a packet read, straight from the reader's view of it.
py::object packet_record(const mesk::packet_view &packet);

// The packet a mesk.Packet record holds.
mesk::packet packet_of(py::handle record);

} // namespace mesk_python

#endif
