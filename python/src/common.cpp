// Conversions and the records of mesk._types.
#include "binding.hpp"

#include <array>
#include <stdexcept>

namespace mesk_python {

namespace {

// The classes of mesk._types, looked up once at import and kept for the life of the process
// (never released: the interpreter may be gone when static objects are destroyed).
struct types {
    // Indexed by the numeric value of record, so entry i holds the class that load_types found
    // under names[i]. The entries are null until load_types has run.
    std::array<PyTypeObject *, static_cast<std::size_t>(record::count)> records{};
    // The length of the class's _fields, against which make_record checks the number of items it
    // is given.
    std::array<std::size_t, static_cast<std::size_t>(record::count)> fields{};
};

types &loaded() {
    static types t;
    return t;
}

} // namespace

// Decodes with surrogate escapes so that no byte is lost: 0xE9 becomes U+DCE9, and text_arg turns
// that back into 0xE9.
py::str text_of(std::string_view s) {
    PyObject *text =
        PyUnicode_DecodeASCII(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (text == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(text);
}

py::str glyph_of(char c) {
    // A zero char stands for no glyph and gives the empty string, not a string holding a NUL.
    return c == 0 ? text_of({}) : text_of(std::string_view(&c, 1));
}

std::string text_arg(py::handle text) {
    if (!PyUnicode_Check(text.ptr())) throw py::type_error("expected str");
    PyObject *encoded = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
    if (encoded == nullptr) throw py::error_already_set();
    // Takes over the new reference, so the encoded bytes are released after the copy below is
    // made, even if that copy throws.
    const py::object owner = py::reinterpret_steal<py::object>(encoded);
    return std::string(PyBytes_AS_STRING(encoded),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
}

char glyph_arg(py::handle glyph, bool optional) {
    if (optional && glyph.is_none()) return 0;
    const std::string bytes = text_arg(glyph);
    if (optional && bytes.empty()) return 0;
    // The size is counted in encoded bytes: "=" gives 1 and passes, while U+00E9 encodes to two
    // bytes and raises ValueError.
    if (bytes.size() != 1) throw py::value_error("a glyph is one ASCII character");
    return bytes[0];
}

// The reference is borrowed from the table, so callers must not release it.
PyTypeObject *record_type(record kind) noexcept {
    return loaded().records[static_cast<std::size_t>(kind)];
}

py::object make_record(record kind, std::initializer_list<py::handle> items) {
    const std::size_t k = static_cast<std::size_t>(kind);
    PyTypeObject *type = loaded().records[k];
    // Checked before allocating, because the loop below fills exactly as many slots as there are
    // items.
    if (items.size() != loaded().fields[k])
        throw std::logic_error(std::string("a ") + type->tp_name +
                               " made of the wrong number of fields");
    PyObject *object = type->tp_alloc(type, static_cast<Py_ssize_t>(items.size()));
    if (object == nullptr) throw py::error_already_set();
    Py_ssize_t i = 0;
    // PyTuple_SET_ITEM steals a reference while the items are borrowed from the caller, so each
    // one is given a reference of its own.
    for (py::handle item : items)
        PyTuple_SET_ITEM(object, i++, item.inc_ref().ptr());
    return py::reinterpret_steal<py::object>(object);
}

void load_types() {
    const py::module_ module = py::module_::import("mesk._types");
    types &t = loaded();
    const char *names[] = {"Modifier", "Element",    "Entry",  "Update",
                           "Event",    "MethodInfo", "Uniform"};
    // The order of names has to follow the enumerators of record, since the index is all that ties
    // a class to its kind.
    for (std::size_t i = 0; i < t.records.size(); ++i) {
        const py::object type = module.attr(names[i]);
        PyTypeObject *tuple_type = reinterpret_cast<PyTypeObject *>(type.ptr());
        // A named tuple: a tuple subclass with no instance dictionary or slots of its own.
        if (!PyType_Check(type.ptr()) || !PyType_IsSubtype(tuple_type, &PyTuple_Type) ||
            tuple_type->tp_basicsize != PyTuple_Type.tp_basicsize || tuple_type->tp_dictoffset != 0)
            throw py::type_error(std::string("mesk._types.") + names[i] + " is not a named tuple");
        t.fields[i] = py::len(type.attr("_fields"));
        // Releasing an extra reference keeps the class alive for the borrowed pointers that
        // record_type hands out.
        t.records[i] = reinterpret_cast<PyTypeObject *>(py::object(type).release().ptr());
    }
}

} // namespace mesk_python
