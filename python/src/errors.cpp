// mesk.Error and its subclasses (mesk/_errors.py): the class an error of the C++ layer is
// raised as, chosen from the family and the code, and the error's fields.
#include "binding.hpp"

#include <array>
#include <string>
#include <string_view>

namespace mesk_python {

namespace {

// The classes of mesk._errors by error_class, looked up once at import and kept for the life
// of the process (never released: the interpreter may be gone when static objects are
// destroyed).
std::array<PyObject *, static_cast<std::size_t>(error_class::count)> &classes() {
    static std::array<PyObject *, static_cast<std::size_t>(error_class::count)> loaded{};
    return loaded;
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

error_class layer_class(mesk::errc code) {
    switch (code) {
    case mesk::errc::value_limit:
    case mesk::errc::buffer_limit:
    case mesk::errc::name_limit:
    case mesk::errc::digits_limit:
    case mesk::errc::output_limit: return error_class::limit;
    case mesk::errc::truncated: return error_class::truncated;
    case mesk::errc::unframed_value:
    case mesk::errc::bad_type:
    case mesk::errc::unframed_element: return error_class::builder;
    }
    return error_class::base;
}

} // namespace

error_class class_of(const mesk::error &e) {
    switch (e.source) {
    case mesk::error_source::parse:
    case mesk::error_source::parse_list:
    case mesk::error_source::parse_dict:
    case mesk::error_source::parse_index:
    case mesk::error_source::parse_update:
    case mesk::error_source::uniform: return error_class::malformed;
    case mesk::error_source::check:
    case mesk::error_source::render: return error_class::builder;
    case mesk::error_source::layer: return layer_class(static_cast<mesk::errc>(e.code));
    case mesk::error_source::none: break;
    }
    return error_class::base;
}

void raise(const mesk::error &e, error_class as) {
    PyObject *type = classes()[static_cast<std::size_t>(as)];
    const py::object error = py::reinterpret_borrow<py::object>(type)(
        e.code, e.name(), e.reason(), e.offset, source_name(e.source),
        word_or_none(e.place, mesk_packet_place_name, "MESK_PACKET_PLACE_"),
        word_or_none(e.field, mesk_packet_field_name, "MESK_PACKET_FIELD_"), e.index, e.where());
    PyErr_SetObject(type, error.ptr());
    throw py::error_already_set();
}

void raise(const mesk::error &e) { raise(e, class_of(e)); }

void load_errors() {
    const py::module_ module = py::module_::import("mesk._errors");
    const char *names[] = {"Error", "MalformedError", "LimitError", "TruncatedError",
                           "BuilderError"};
    static_assert(std::size(names) == static_cast<std::size_t>(error_class::count));
    for (std::size_t i = 0; i < std::size(names); ++i)
        classes()[i] = py::object(module.attr(names[i])).release().ptr();
}

} // namespace mesk_python
