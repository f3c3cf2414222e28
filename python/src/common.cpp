// Conversions, the records of mesk._types and mesk.Error.
#include "binding.hpp"

#include <array>
#include <stdexcept>

namespace mesk_python {

namespace {

// The classes of mesk._types, looked up once at import and kept for the life of the process
// (never released: the interpreter may be gone when static objects are destroyed).
struct types {
    PyObject *error = nullptr;
    std::array<PyTypeObject *, static_cast<std::size_t>(record::count)> records{};
    std::array<std::size_t, static_cast<std::size_t>(record::count)> fields{};
};

types &loaded() {
    static types t;
    return t;
}

// The word Python users see for a value of a C enumeration: the enumerator's name after
// `prefix`, in lower case ("parse_list" for MESK_ERROR_SOURCE_PARSE_LIST); a name without the
// prefix, "(unknown)" for a value the enumeration lacks, is kept as it is.
std::string word_of(const char *name, std::string_view prefix) {
    std::string word(name);
    if (word.compare(0, prefix.size(), prefix) != 0) return word;
    word.erase(0, prefix.size());
    for (char &c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return word;
}

std::string source_name(mesk::error_source source) {
    return word_of(mesk_error_source_name(static_cast<std::int32_t>(source)), "MESK_ERROR_SOURCE_");
}

// The word for a packet-check place or field (`name` gives the C name); None for none (0 in
// both enumerations) and for a value the C API has no name for.
py::object word_or_none(std::int32_t value, const char *(*name)(std::int32_t),
                        std::string_view prefix) {
    if (value == 0) return py::none();
    const std::string word = word_of(name(value), prefix);
    return word == "(unknown)" ? py::object(py::none()) : py::object(py::str(word));
}
static_assert(MESK_PACKET_PLACE_NONE == 0 && MESK_PACKET_FIELD_NONE == 0);

} // namespace

py::str text_of(std::string_view s) {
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
    PyObject *encoded = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
    if (encoded == nullptr) throw py::error_already_set();
    const py::object owner = py::reinterpret_steal<py::object>(encoded);
    return std::string(PyBytes_AS_STRING(encoded),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
}

char glyph_arg(py::handle glyph, bool optional) {
    if (optional && glyph.is_none()) return 0;
    const std::string bytes = text_arg(glyph);
    if (optional && bytes.empty()) return 0;
    if (bytes.size() != 1) throw py::value_error("a glyph is one ASCII character");
    return bytes[0];
}

PyTypeObject *record_type(record kind) noexcept {
    return loaded().records[static_cast<std::size_t>(kind)];
}

py::object make_record(record kind, std::initializer_list<py::handle> items) {
    const std::size_t k = static_cast<std::size_t>(kind);
    PyTypeObject *type = loaded().records[k];
    if (items.size() != loaded().fields[k])
        throw std::logic_error(std::string("a ") + type->tp_name +
                               " made of the wrong number of fields");
    PyObject *object = type->tp_alloc(type, static_cast<Py_ssize_t>(items.size()));
    if (object == nullptr) throw py::error_already_set();
    Py_ssize_t i = 0;
    for (py::handle item : items)
        PyTuple_SET_ITEM(object, i++, item.inc_ref().ptr());
    return py::reinterpret_steal<py::object>(object);
}

void raise(const mesk::error &e) {
    const py::object error = py::reinterpret_borrow<py::object>(loaded().error)(
        e.code, e.name(), e.reason(), e.offset, source_name(e.source),
        word_or_none(e.place, mesk_packet_place_name, "MESK_PACKET_PLACE_"),
        word_or_none(e.field, mesk_packet_field_name, "MESK_PACKET_FIELD_"), e.index, e.where());
    PyErr_SetObject(loaded().error, error.ptr());
    throw py::error_already_set();
}

void load_types() {
    const py::module_ module = py::module_::import("mesk._types");
    types &t = loaded();
    t.error = py::object(module.attr("Error")).release().ptr();
    const char *names[] = {"Modifier", "Element",    "Entry",  "Update",
                           "Event",    "MethodInfo", "Uniform"};
    for (std::size_t i = 0; i < t.records.size(); ++i) {
        const py::object type = module.attr(names[i]);
        PyTypeObject *tuple_type = reinterpret_cast<PyTypeObject *>(type.ptr());
        // A named tuple: a tuple subclass with no instance dictionary or slots of its own.
        if (!PyType_Check(type.ptr()) || !PyType_IsSubtype(tuple_type, &PyTuple_Type) ||
            tuple_type->tp_basicsize != PyTuple_Type.tp_basicsize || tuple_type->tp_dictoffset != 0)
            throw py::type_error(std::string("mesk._types.") + names[i] + " is not a named tuple");
        t.fields[i] = py::len(type.attr("_fields"));
        t.records[i] = reinterpret_cast<PyTypeObject *>(py::object(type).release().ptr());
    }
}

} // namespace mesk_python
