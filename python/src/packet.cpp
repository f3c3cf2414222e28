// mesk.Packet records: a packet read, turned into Python objects at once, and back.
#include "packet.hpp"

#include <vector>

namespace mesk_python {

namespace {

// Converts between packets of the C++ layer and flat records. packet_record copies the views of a
// packet into Python objects, with modifiers_of making one tuple for each header. packet_of goes
// the other way by position, using header_of for fields 0 and 2, and fills a packet that owns its
// strings.
py::tuple modifiers_of(const mesk::modifier_range &header) {
    py::tuple out(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
        const mesk::modifier_view &m = header[i];
        PyTuple_SET_ITEM(
            out.ptr(), static_cast<Py_ssize_t>(i),
            make_record(record::modifier, {glyph_of(m.oper), text_of(m.name), bytes_of(m.value),
                                           py::bool_(m.flag == mesk::length_mode::required)})
                .release()
                .ptr());
    }
    return out;
}

std::vector<mesk::modifier> header_of(py::handle modifiers) {
    std::vector<mesk::modifier> out;
    for (py::handle m : modifiers) {
        const py::tuple fields = py::reinterpret_borrow<py::tuple>(m);
        // Fields past the fourth are ignored. A length of None leaves the mode undecided, while
        // true and false settle it.
        if (fields.size() < 4) throw py::type_error("a modifier has oper, name, value, length");
        out.push_back({glyph_arg(fields[0]), text_arg(fields[1]), bytes_arg(fields[2]),
                       fields[3].is_none()         ? mesk::length_mode::undecided
                       : py::cast<bool>(fields[3]) ? mesk::length_mode::required
                                                   : mesk::length_mode::omitted});
    }
    return out;
}

} // namespace

py::object packet_record(const mesk::packet_view &p) {
    // The order of these items is the order packet_of reads by index, so both have to change
    // together.
    return make_record(record::packet,
                       {modifiers_of(p.routing), glyph_of(p.state), modifiers_of(p.entity),
                        text_of(p.method), bytes_of(p.body), py::bool_(p.raw),
                        py::bool_(p.flag == mesk::length_mode::required),
                        py::int_(p.content_length), py::int_(p.offset), py::int_(p.end),
                        bytes_of(p.bytes)});
}

mesk::packet packet_of(py::handle record) {
    const py::tuple fields = py::reinterpret_borrow<py::tuple>(record);
    mesk::packet p;
    p.routing = header_of(fields[0]);
    // The state may be missing: None or an empty str becomes 0, the value glyph_of turns into "".
    p.state = glyph_arg(fields[1], true);
    p.entity = header_of(fields[2]);
    p.method = text_arg(fields[3]);
    p.body = bytes_arg(fields[4]);
    p.raw = py::cast<bool>(fields[5]);
    p.flag =
        py::cast<bool>(fields[6]) ? mesk::length_mode::required : mesk::length_mode::omitted;
    return p;
}

} // namespace mesk_python
