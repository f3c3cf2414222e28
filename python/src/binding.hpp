// What the parts of the extension module share: conversions between Python objects and the
// byte ranges of the C++ layer, the records handed to Python and the errors raised.
#ifndef MESK_PYTHON_BINDING_HPP
#define MESK_PYTHON_BINDING_HPP

#include <mesk.hpp>

#include <pybind11/pybind11.h>

#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

namespace mesk_python {

namespace py = pybind11;

// Wire bytes as a new bytes object.
inline py::bytes bytes_of(std::string_view s) {
    return py::reinterpret_steal<py::bytes>(
        PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// Protocol text (names, methods, types, uniforms) as str: ASCII, any other byte kept as a
// surrogate escape so that text_arg() gives the same bytes back.
py::str text_of(std::string_view s);

// A one-byte glyph as a str of one character, "" for none (0).
py::str glyph_of(char c);

// The bytes of a str argument (UTF-8, surrogate escapes back to their bytes).
std::string text_arg(py::handle text);

// The byte of a glyph argument: a str of one character, or "" (or None) for none where
// `optional`.
char glyph_arg(py::handle glyph, bool optional = false);

// Calls `use(std::string_view)` with the bytes of any contiguous buffer (bytes, bytearray,
// memoryview, ...) without copying them.
template <class F> decltype(auto) with_bytes(py::handle data, F &&use) {
    if (PyBytes_Check(data.ptr()))
        return use(std::string_view(PyBytes_AS_STRING(data.ptr()),
                                    static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))));
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    struct release {
        Py_buffer &view;
        ~release() { PyBuffer_Release(&view); }
    } held{view};
    return use(
        std::string_view(static_cast<const char *>(view.buf), static_cast<std::size_t>(view.len)));
}

// Copies of the bytes of a buffer argument.
inline std::string bytes_arg(py::handle data) {
    return with_bytes(data, [](std::string_view s) { return std::string(s); });
}

// The record types of mesk/_types.py, made from C++ without a Python-level call: each is a
// tuple subclass without state of its own, so it is allocated and filled like a tuple.
enum class record : int {
    modifier,
    element,
    entry,
    update,
    event,
    method,
    uniform,
    count
};

// The class of records of `kind`.
PyTypeObject *record_type(record kind) noexcept;

// A new record of `kind` holding `items`, one per field; the record takes a reference of its
// own to each.
py::object make_record(record kind, std::initializer_list<py::handle> items);

// The classes of mesk._errors, in the order load_errors() looks them up: the base mesk.Error
// (for an error of no known family) and one subclass per kind of fault.
enum class error_class : int { base, malformed, limit, truncated, builder, count };

// The class an error is raised as, from its family and code: the parsers' families and
// uniforms are malformed input, the packet check and the renderer a builder's refusal, and
// the layer's own codes a limit, a truncated stream or a value refused by a builder.
error_class class_of(const mesk::error &e);

// Raises `e` as a mesk.Error of class_of(e), or of `as`: its code, name, reason, byte
// offset, the family of the code and, for a builder's refusal, where.
[[noreturn]] void raise(const mesk::error &e);
[[noreturn]] void raise(const mesk::error &e, error_class as);

// Runs `f` (returning a new reference, or nullptr) for a function of the C API: an exception
// it throws becomes the Python error and nullptr.
template <class F> PyObject *guarded(F &&f) noexcept {
    try {
        return f();
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// Looks up the classes of mesk._types and of mesk._errors once, when the module is imported.
void load_types();
void load_errors();

void bind_reader(py::module_ &m);
void bind_callback_reader(py::module_ &m);
void bind_builders(py::module_ &m);
void bind_values(py::module_ &m);
void bind_names(py::module_ &m);

} // namespace mesk_python

#endif
