// Conversions, the records of mesk._types and mesk.Error.
#include "binding.hpp"

#include <array>
#include <stdexcept>

namespace mesk_python {

namespace {

// The classes of mesk._types, looked up once at import and kept for the life of the process
// (never released: the interpreter may be gone when static objects are destroyed).
struct types {
    // Null until load_types() runs, so raise() and make_record() must not be called before it. The
    // pointers in this struct own a reference each.
    PyObject *error = nullptr;
    std::array<PyTypeObject *, static_cast<std::size_t>(record::count)> records{};
    std::array<std::size_t, static_cast<std::size_t>(record::count)> fields{};
};

types &loaded() {
    static types t;
    return t;
}

// The switch has no default, so compilers that check enum switches can point out an enumerator
// without a name; values outside the enum reach the last return.
const char *source_name(mesk::error_source source) {
    switch (source) {
    case mesk::error_source::none: return "none";
    case mesk::error_source::render: return "render";
    case mesk::error_source::parse: return "parse";
    case mesk::error_source::parse_list: return "parse_list";
    case mesk::error_source::parse_dict: return "parse_dict";
    case mesk::error_source::parse_index: return "parse_index";
    case mesk::error_source::parse_update: return "parse_update";
    case mesk::error_source::uniform: return "uniform";
    case mesk::error_source::layer: return "layer";
    case mesk::error_source::check: return "check";
    }
    return "(unknown)";
}

// A null result means the error has no place known here; raise() turns it into None.
const char *place_name(std::int32_t place) {
    switch (place) {
    case MESK_PACKET_PLACE_ROUTING: return "routing";
    case MESK_PACKET_PLACE_ENTITY: return "entity";
    case MESK_PACKET_PLACE_STATE: return "state";
    case MESK_PACKET_PLACE_METHOD: return "method";
    case MESK_PACKET_PLACE_BODY: return "body";
    case MESK_PACKET_PLACE_CONTENT: return "content";
    default: return nullptr;
    }
}

const char *field_name(std::int32_t field) {
    switch (field) {
    case MESK_PACKET_FIELD_OPER: return "oper";
    case MESK_PACKET_FIELD_NAME: return "name";
    case MESK_PACKET_FIELD_VALUE: return "value";
    case MESK_PACKET_FIELD_FLAG: return "flag";
    default: return nullptr;
    }
}

// Null needs its own branch because py::str cannot be built from a null pointer.
py::object text_or_none(const char *text) {
    return text == nullptr ? py::object(py::none()) : py::object(py::str(text));
}

} // namespace

py::str text_of(std::string_view s) {
    // A byte above 0x7F becomes one surrogate: 0xE9 gives U+DCE9. An empty view may carry a null
    // pointer, which is fine with size 0.
    PyObject *text =
        PyUnicode_DecodeASCII(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::str glyph_of(char c) {
    return c == 0 ? text_of({}) : text_of(std::string_view(&c, 1));
}

std::string text_arg(py::handle text) {
    if (!PyUnicode_Check(text.ptr())) throw py::type_error("expected str");
    // Real characters and escaped bytes differ: "é" becomes the two bytes C3 A9, U+DCE9 the single
    // byte E9. Surrogates outside U+DC80 to U+DCFF fail to encode and raise.
    PyObject *encoded = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
    if (encoded == nullptr) throw py::error_already_set();
    // Frees the encoded object after its bytes are copied, also if the copy throws.
    const py::object owner = py::reinterpret_steal<py::object>(encoded);
    return std::string(PyBytes_AS_STRING(encoded),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
}

char glyph_arg(py::handle glyph, bool optional) {
    // None is handled before text_arg(), which would reject it as not a str.
    if (optional && glyph.is_none()) return 0;
    const std::string bytes = text_arg(glyph);
    if (optional && bytes.empty()) return 0;
    // The size is in bytes, so "é" is refused with 2, while an escaped byte from glyph_of() passes
    // with 1.
    if (bytes.size() != 1) throw py::value_error("a glyph is one ASCII character");
    return bytes[0];
}

py::object make_record(record kind, std::initializer_list<py::handle> items) {
    const std::size_t k = static_cast<std::size_t>(kind);
    PyTypeObject *type = loaded().records[k];
    // The tuple is filled without bounds checks, so a wrong count would write past its slots or
    // leave some null.
    if (items.size() != loaded().fields[k])
        throw std::logic_error(std::string("a ") + type->tp_name +
                               " made of the wrong number of fields");
    PyObject *object = type->tp_alloc(type, static_cast<Py_ssize_t>(items.size()));
    if (object == nullptr) throw py::error_already_set();
    Py_ssize_t i = 0;
    // PyTuple_SET_ITEM takes over a reference, hence the inc_ref() for each item; the caller keeps
    // its own.
    for (py::handle item : items)
        PyTuple_SET_ITEM(object, i++, item.inc_ref().ptr());
    return py::reinterpret_steal<py::object>(object);
}

void raise(const mesk::error &e) {
    // The arguments are positional, so their order must match what the Python class Error accepts.
    const py::object error = py::reinterpret_borrow<py::object>(loaded().error)(
        e.code, e.name(), e.reason(), e.offset, source_name(e.source),
        text_or_none(place_name(e.place)), text_or_none(field_name(e.field)), e.index, e.where());
    // error_already_set picks up the pending Python exception when constructed, so it has to be
    // set first.
    PyErr_SetObject(loaded().error, error.ptr());
    throw py::error_already_set();
}

void load_types() {
    const py::module_ module = py::module_::import("mesk._types");
    types &t = loaded();
    t.error = py::object(module.attr("Error")).release().ptr();
    // The order must follow enum record, as the index links them: names[6], "MethodInfo", becomes
    // the class for record::method.
    const char *names[] = {"Modifier", "Element", "Entry",      "Update",
                           "Event",    "Packet",  "MethodInfo", "Uniform"};
    for (std::size_t i = 0; i < t.records.size(); ++i) {
        const py::object type = module.attr(names[i]);
        // Only the pointer is cast here; PyType_Check comes first in the condition below, before
        // any type field is read.
        PyTypeObject *tuple_type = reinterpret_cast<PyTypeObject *>(type.ptr());
        // A named tuple: a tuple subclass with no instance dictionary or slots of its own.
        if (!PyType_Check(type.ptr()) || !PyType_IsSubtype(tuple_type, &PyTuple_Type) ||
            tuple_type->tp_basicsize != PyTuple_Type.tp_basicsize || tuple_type->tp_dictoffset != 0)
            throw py::type_error(std::string("mesk._types.") + names[i] + " is not a named tuple");
        t.fields[i] = py::len(type.attr("_fields"));
        // release() gives up the reference without dropping it, which keeps the class alive for
        // the stored raw pointer.
        t.records[i] = reinterpret_cast<PyTypeObject *>(py::object(type).release().ptr());
    }
}

} // namespace mesk_python
