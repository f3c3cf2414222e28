// Packet, list and dictionary builders: each keeps its own copies of what it is given and
// renders bytes through the C++ layer, refusing what would not read back as given.
#include "packet.hpp"

namespace mesk_python {

namespace {

// None lets the assembly decide; True writes the length, False leaves it out.
mesk::length_mode length_arg(py::handle length) {
    // None has to be tested first: pybind11 converts None to false, so the cast alone would turn
    // "undecided" into "omitted". Other objects go by their number truth (0 leaves the length out,
    // 1 writes it), and one without such a conversion, such as a str, makes the cast throw.
    if (length.is_none()) return mesk::length_mode::undecided;
    return py::cast<bool>(length) ? mesk::length_mode::required : mesk::length_mode::omitted;
}

// The value's bytes, or the builder's first refusal raised.
template <class Builder> py::bytes value_bytes(const Builder &b) {
    // Rendered into a local string, so whatever was appended before a refusal is dropped with it;
    // raise() never returns, and bytes_of() copies the finished text before the string goes away.
    std::string out;
    if (const mesk::error e = b.append_to(out)) raise(e);
    return bytes_of(out);
}

} // namespace

// Registers the three builder classes on the module. The packet builder's entity() looks for the
// list and dictionary classes only when it is called, so they may be registered after it.
void bind_builders(py::module_ &m) {
    using mesk::dict_builder;
    using mesk::list_builder;
    using mesk::packet_builder;
    // Setters return the builder they were called on. pybind11 finds the Python object already
    // registered for that address and returns it, so b.method("x").body(b"y") works on one builder
    // throughout.
    constexpr auto self = py::return_value_policy::reference_internal;

    // Arguments arrive as plain handles, so pybind11 accepts any object and the conversion helpers
    // decide: glyphs and names must be str, values any contiguous buffer.
    py::class_<packet_builder>(m, "PacketBuilder",
                               "Holds a packet to send; build() renders it as bytes.")
        .def(py::init<>())
        .def(py::init([](py::handle packet) { return packet_builder(packet_of(packet)); }),
             py::arg("packet"),
             "A builder holding a packet as read; it builds the packet's bytes again.")
        .def(
            "routing",
            [](packet_builder &b, py::handle oper, py::handle name, py::handle value,
               py::handle length) -> packet_builder & {
                // None means omitted here, whereas entity() passes it on as undecided; only an
                // explicit True writes a routing length.
                return b.routing(glyph_arg(oper), text_arg(name), bytes_arg(value),
                                 length.is_none() ? mesk::length_mode::omitted
                                                  : length_arg(length));
            },
            py::arg("oper"), py::arg("name"), py::arg("value"), py::arg("length") = py::none(),
            self, "Adds a routing modifier (written without its value length).")
        .def(
            "entity",
            [](packet_builder &b, py::handle oper, py::handle name, py::handle value,
               py::handle length) -> packet_builder & {
                // Glyph and name are converted in statements of their own, once for all three
                // branches, so a bad glyph is reported before a bad name and both before anything
                // about the value.
                const char glyph = glyph_arg(oper);
                const std::string text = text_arg(name);
                // Builders must be recognised before the bytes branch: they export no buffer, so
                // bytes_arg() would raise a TypeError. The cast refers to the builder inside the
                // Python object and copies nothing at this point.
                if (py::isinstance<list_builder>(value))
                    return b.entity(glyph, text, value.cast<const list_builder &>(),
                                    length_arg(length));
                if (py::isinstance<dict_builder>(value))
                    return b.entity(glyph, text, value.cast<const dict_builder &>(),
                                    length_arg(length));
                // A str is refused here, since it exports no buffer; text has to be encoded by the
                // caller first.
                return b.entity(glyph, text, bytes_arg(value), length_arg(length));
            },
            py::arg("oper"), py::arg("name"), py::arg("value"), py::arg("length") = py::none(),
            self,
            "Adds an entity modifier; its value length is written unless length=False. The "
            "value may be a ListBuilder or DictBuilder, whose refusal is then this builder's.")
        .def(
            "state",
            [](packet_builder &b, py::handle oper) -> packet_builder & {
                // The second argument admits "" or None as no glyph, which routing() and entity()
                // do not allow.
                return b.state(glyph_arg(oper, true));
            },
            py::arg("oper"), self, "Sets the state operation (\"=\" or \"?\"; \"\" for none).")
        .def(
            "method",
            [](packet_builder &b, py::handle method) -> packet_builder & {
                return b.method(text_arg(method));
            },
            py::arg("method"), self, "Sets the method keyword.")
        .def(
            "body",
            [](packet_builder &b, py::handle body) -> packet_builder & {
                // The bytes are copied while the buffer is held, so changing a bytearray after
                // this call does not alter the packet.
                return b.body(bytes_arg(body));
            },
            py::arg("body"), self, "Sets the body.")
        .def(
            "raw_content",
            [](packet_builder &b, py::handle content) -> packet_builder & {
                return b.raw_content(bytes_arg(content));
            },
            py::arg("content"), self,
            "Sets raw content, written as it is instead of state, entity, method and body.")
        .def(
            "length",
            [](packet_builder &b, py::handle length) -> packet_builder & {
                return b.flag(length_arg(length));
            },
            py::arg("length"), self,
            "Whether the content length is written (Packet.length): True, False or None to "
            "let it be decided.")
        .def(
            "content_length",
            [](packet_builder &b, py::handle length) -> packet_builder & {
                // A nonzero result means a warning filter turned the warning into an exception.
                // The Python error is then already set and must be thrown on, and the builder's
                // flag stays as it was.
                if (PyErr_WarnEx(PyExc_DeprecationWarning,
                                 "PacketBuilder.content_length() is now length(): "
                                 "content_length names the number",
                                 1) != 0)
                    throw py::error_already_set();
                return b.flag(length_arg(length));
            },
            py::arg("length"), self, "Deprecated former name of length(); warns.")
        .def("clear", &packet_builder::clear, "Forgets everything set so far.")
        .def("size", &packet_builder::size, "Bytes of the packet as built.")
        .def(
            "build",
            [](const packet_builder &b) {
                std::string out;
                if (const mesk::error e = b.append_to(out)) raise(e);
                return bytes_of(out);
            },
            "The packet's bytes; raises mesk.Error for a packet that would not read back as "
            "given.");

    // With __len__ and no __bool__, a builder with no elements is false in Python, so callers
    // should compare with None to learn whether they have one. len() counts elements, size()
    // bytes.
    py::class_<list_builder>(m, "ListBuilder", "Builds a list value.")
        .def(py::init([](py::handle type) { return list_builder(text_arg(type)); }),
             py::arg("type") = "")
        .def(
            "add",
            [](list_builder &b, py::handle value, py::handle type,
               py::handle length) -> list_builder & {
                // All arguments are converted before add() runs, so a conversion that throws
                // leaves the builder untouched. An element the builder itself refuses is reported
                // later, by build().
                return b.add(bytes_arg(value), text_arg(type), length_arg(length));
            },
            py::arg("value"), py::arg("type") = "", py::arg("length") = py::none(), self,
            "Adds an element; its length is written where the value needs it, or as asked "
            "(True or False, as an Element read carries it).")
        .def("__len__", &list_builder::count)
        .def("clear", &list_builder::clear, "Forgets the elements and any refusal.")
        .def("size", &list_builder::size, "Bytes of the value as built.")
        .def("build", &value_bytes<list_builder>,
             "The list value's bytes; raises mesk.Error for the first element refused (a type "
             "that is not a name, a value holding \"|\" written without its length).");

    py::class_<dict_builder>(m, "DictBuilder", "Builds a dictionary value.")
        .def(py::init([](py::handle type) { return dict_builder(text_arg(type)); }),
             py::arg("type") = "")
        .def(
            "add",
            [](dict_builder &b, py::handle key, py::handle value, py::handle type,
               py::handle key_length, py::handle length) -> dict_builder & {
                // The two lengths are independent: key_length=False with length left at None omits
                // the key's length and leaves the value's undecided. Both have the same type, as
                // do key and value, so the compiler would not notice them swapped.
                return b.add(bytes_arg(key), bytes_arg(value), text_arg(type),
                             length_arg(key_length), length_arg(length));
            },
            py::arg("key"), py::arg("value"), py::arg("type") = "",
            py::arg("key_length") = py::none(), py::arg("length") = py::none(), self,
            "Adds an entry; key and value lengths are written where needed, or as asked.")
        .def("__len__", &dict_builder::count)
        .def("clear", &dict_builder::clear, "Forgets the entries and any refusal.")
        .def("size", &dict_builder::size, "Bytes of the value as built.")
        .def("build", &value_bytes<dict_builder>,
             "The dictionary value's bytes; raises mesk.Error for the first entry refused (a "
             "type that is not a name, a key holding \"}\" or a value holding \"{\" written "
             "without its length).");
}

} // namespace mesk_python
