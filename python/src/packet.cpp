// mesk.Packet: a whole packet as a reader yields it.
#include "packet.hpp"

#include <vector>

namespace mesk_python {

namespace {

py::object modifiers_of(const std::vector<mesk::modifier> &header) {
    py::tuple out(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
        const mesk::modifier &m = header[i];
        out[i] = make_record(record::modifier,
                             {glyph_of(m.oper), text_of(m.name), bytes_of(m.value),
                              py::bool_(m.flag == mesk::length_mode::required)});
    }
    return out;
}

// The cached conversion in `slot`, made by `make` on first use.
template <class Make> py::object cached(py::object &slot, Make make) {
    if (!slot) slot = make();
    return slot;
}

py::object value_or_none(const mesk::modifier *m) {
    return m == nullptr ? py::object(py::none()) : py::object(bytes_of(m->value));
}

bool same_modifiers(const std::vector<mesk::modifier> &a, const std::vector<mesk::modifier> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].oper != b[i].oper || a[i].name != b[i].name || a[i].value != b[i].value ||
            a[i].flag != b[i].flag)
            return false;
    return true;
}

bool same(const packet_object &x, const packet_object &y) {
    const mesk::packet &a = x.packet, &b = y.packet;
    return same_modifiers(a.routing, b.routing) && a.state == b.state &&
           same_modifiers(a.entity, b.entity) && a.method == b.method && a.body == b.body &&
           a.raw == b.raw && a.content_length == b.content_length &&
           a.content_size == b.content_size && a.offset == b.offset && a.end == b.end &&
           x.bytes == y.bytes;
}

} // namespace

void bind_packet(py::module_ &m) {
    using P = packet_object;
    py::class_<P>(m, "Packet", "A whole packet as a Reader yields it.")
        .def_property_readonly(
            "routing",
            [](P &p) { return cached(p.routing, [&] { return modifiers_of(p.packet.routing); }); },
            "The routing modifiers, in wire order.")
        .def_property_readonly(
            "state", [](const P &p) { return glyph_of(p.packet.state); },
            "The state operation glyph (\"=\" or \"?\"), \"\" for none.")
        .def_property_readonly(
            "entity",
            [](P &p) { return cached(p.entity, [&] { return modifiers_of(p.packet.entity); }); },
            "The entity modifiers, in wire order.")
        .def_property_readonly(
            "method", [](const P &p) { return text_of(p.packet.method); },
            "The method keyword, \"\" for none.")
        .def_property_readonly(
            "body", [](P &p) { return cached(p.body, [&] { return bytes_of(p.packet.body); }); },
            "The body; read with raw_content=True, the whole content.")
        .def_property_readonly(
            "raw", [](const P &p) { return p.packet.raw; },
            "Whether the packet was read with raw_content=True (body holds the content).")
        .def_property_readonly(
            "content_length",
            [](const P &p) { return p.packet.content_length == mesk::length_mode::required; },
            "Whether the content-length line held the length.")
        .def_property_readonly(
            "content_size", [](const P &p) { return p.packet.content_size; },
            "The number on the content-length line (0 without one).")
        .def_property_readonly(
            "offset", [](const P &p) { return p.packet.offset; },
            "Stream offset of the packet's first byte.")
        .def_property_readonly(
            "end", [](const P &p) { return p.packet.end; },
            "Stream offset just past its terminator line.")
        .def_property_readonly(
            "data", [](P &p) { return cached(p.data, [&] { return bytes_of(p.bytes); }); },
            "The packet's bytes as they came in the stream, to forward it unchanged.")
        .def(
            "routing_value",
            [](const P &p, py::handle name) {
                return value_or_none(p.packet.find_routing(text_arg(name)));
            },
            py::arg("name"), "The value of the first routing modifier of that name, or None.")
        .def(
            "entity_value",
            [](const P &p, py::handle name) {
                return value_or_none(p.packet.find_entity(text_arg(name)));
            },
            py::arg("name"), "The value of the first entity modifier of that name, or None.")
        .def("__len__", [](const P &p) { return p.bytes.size(); })
        .def("__eq__", [](const P &a, const P &b) { return same(a, b); }, py::is_operator())
        .def("__repr__", [](py::object self) {
            const P &p = self.cast<const P &>();
            return py::str("Packet(routing={!r}, state={!r}, entity={!r}, method={!r}, "
                           "body={!r}, offset={}, end={})")
                .format(self.attr("routing"), glyph_of(p.packet.state), self.attr("entity"),
                        text_of(p.packet.method), self.attr("body"), p.packet.offset,
                        p.packet.end);
        });
}

} // namespace mesk_python
