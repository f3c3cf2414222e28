// Whole packets between the C++ layer and Python: mesk.Packet, a packet read that holds its
// bytes once with the places of its fields and makes each field on access, and the packet a
// builder rebuilds from one.
#ifndef MESK_PYTHON_PACKET_HPP
#define MESK_PYTHON_PACKET_HPP

#include "binding.hpp"

#include <cstdint>
#include <string_view>

namespace mesk_python {

// A new mesk.Packet of a packet read (a new reference), or nullptr with a Python error set.
// `data`, when given, is a bytes object holding exactly the packet's bytes, kept instead of a
// copy.
PyObject *new_packet(const mesk::packet_view &packet, PyObject *data = nullptr);

// Whether `object` is a mesk.Packet.
bool is_packet(PyObject *object) noexcept;

// The packet a mesk.Packet holds, or one read from the attributes of any object that has
// routing, state, entity, method, body, raw and length.
mesk::packet packet_of(py::handle packet);

// The str of a name or method: ASCII (other bytes as surrogate escapes), the same object
// again for a name seen recently (a new reference, or nullptr with a Python error set).
PyObject *name_text(std::string_view name) noexcept;

// Adds mesk.Packet to the module.
void bind_packet(py::module_ &m);

} // namespace mesk_python

#endif
