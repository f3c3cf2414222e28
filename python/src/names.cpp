// Method classification, keyword tables and families, templates, packet ids and uniforms.
#include "binding.hpp"

#include <optional>

namespace mesk_python {

namespace {

// Exposes the name functions of the C++ layer to Python. The wrappers turn their str arguments
// into bytes with text_arg, call the layer, and convert the result to a str, bytes, number or
// record. Where the layer reports an error value, it goes through raise and reaches Python as an
// exception. bind_names registers them all, the smallest as lambdas, and fill_template alone calls
// back into Python while the layer is at work.
py::object method_info(py::handle keyword) {
    const std::string bytes = text_arg(keyword);
    const mesk::method_info m = mesk::method_info::of(bytes);
    return make_record(record::method, {py::int_(static_cast<int>(m.id)), py::int_(m.family),
                                        py::int_(m.flags), text_of(m.message_template())});
}

bool inherits(py::handle family, py::handle keyword) {
    return mesk::inherits(text_arg(family), text_arg(keyword));
}

bool matches(py::handle pattern, py::handle keyword) {
    return mesk::matches(text_arg(pattern), text_arg(keyword));
}

// The match is exact and case-sensitive; another name raises ValueError instead of falling back to
// a default table.
mesk::keyword_table table_arg(const std::string &table) {
    if (table == "rvars") return mesk::keyword_table::rvars;
    if (table == "var_types") return mesk::keyword_table::var_types;
    if (table == "methods") return mesk::keyword_table::methods;
    throw py::value_error("the tables are \"rvars\", \"var_types\" and \"methods\"");
}

// A template filled with the values `values` gives: a mapping of names to bytes, or a callable
// taking a name and returning bytes or None. A placeholder without a value stays as it is. A
// text past `max_output` bytes raises mesk.Error (output_limit) instead.
py::bytes fill_template(py::handle tmpl, py::object values, py::handle open, py::handle close,
                        std::size_t max_output) {
    // A str template is encoded by text_arg, so escaped bytes return to their original values;
    // anything else has to be accepted by bytes_arg.
    const std::string text = PyUnicode_Check(tmpl.ptr()) ? text_arg(tmpl) : bytes_arg(tmpl);
    // An object that is both subscriptable and callable is called, not indexed. A plain dict is
    // not callable and so counts as a mapping.
    const bool mapping = PyMapping_Check(values.ptr()) && !PyCallable_Check(values.ptr());
    py::object held; // keeps the last value's bytes alive until mesk_text has copied them
    std::string bytes;
    std::string filled;
    const mesk::error e = mesk::append_filled_template(
        filled, text,
        [&](std::string_view name) -> std::optional<std::string_view> {
            const py::str key = text_of(name);
            if (mapping) {
                // Going through the general item lookup lets a dict subclass with __missing__,
                // such as a defaultdict, supply values for absent names.
                PyObject *found = PyObject_GetItem(values.ptr(), key.ptr());
                if (found == nullptr) {
                    // A KeyError means there is no value, and must be cleared before more Python
                    // code runs. Other exceptions are passed on.
                    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
                    PyErr_Clear();
                    return std::nullopt;
                }
                held = py::reinterpret_steal<py::object>(found);
            } else {
                held = values(key);
            }
            // None from a mapping is treated like None from a callable: the placeholder has no
            // value.
            if (held.is_none()) return std::nullopt;
            // The view returned below points into this string, so it is declared outside the
            // lambda; a local one would be destroyed on return. The next value overwrites it.
            bytes = bytes_arg(held);
            return std::string_view(bytes);
        },
        text_arg(open), text_arg(close), max_output);
    // Tested before filled is used, so a text cut off by an error is never handed to Python.
    if (e) raise(e);
    return bytes_of(filled);
}

py::bytes packet_id(py::handle p0, py::handle p1, py::handle p2, py::handle p3, py::handle p4) {
    std::string out;
    if (const mesk::error e = mesk::append_packet_id(out, bytes_arg(p0), bytes_arg(p1),
                                                     bytes_arg(p2), bytes_arg(p3), bytes_arg(p4)))
        raise(e);
    return bytes_of(out);
}

py::object parse_uniform(py::handle text) {
    const std::string bytes = text_arg(text);
    const mesk::uniform u = mesk::uniform::parse(bytes);
    // The parts are read after this test, so a text that fails to parse raises and makes no
    // record.
    if (!u.ok()) raise(u.status());
    // The thirteen items must stand in the order of the _fields of Uniform. make_record checks
    // their number but not their order, so two swapped items would go unnoticed.
    return make_record(record::uniform,
                       {text_of(u.scheme()), text_of(u.host()), text_of(u.port()),
                        text_of(u.transport()), text_of(u.resource()), text_of(u.channel()),
                        text_of(u.whole()), text_of(u.rest()), text_of(u.address()),
                        text_of(u.base()), text_of(u.location()), text_of(u.path()),
                        text_of(u.resource_name())});
}

} // namespace

void bind_names(py::module_ &m) {
    m.def("method_info", &method_info, py::arg("keyword"),
          "The id, family id, flags and message template of a method keyword (of its most "
          "specific listed family when the keyword itself is not listed).");
    m.def("inherits", &inherits, py::arg("family"), py::arg("keyword"),
          "Whether the keyword equals the family or continues it with \"_\".");
    m.def("matches", &matches, py::arg("pattern"), py::arg("keyword"),
          "Whether the parts of the pattern occur in order among those of the keyword.");
    m.def(
        "lookup",
        [](const std::string &table, py::handle keyword, bool inherit) {
            // An unknown table name raises ValueError in table_arg, which keeps it apart from the
            // result 0 for a keyword that is not found.
            return mesk::lookup(table_arg(table), text_arg(keyword), inherit);
        },
        py::arg("table"), py::arg("keyword"), py::arg("inherit") = false,
        "The id of the keyword in the table \"rvars\", \"var_types\" or \"methods\": its "
        "own row's, or with inherit=True that of its most specific listed family; 0 for none.");
    m.def(
        "keyword",
        [](const std::string &table, std::int64_t id) {
            return text_of(mesk::keyword_of(table_arg(table), id));
        },
        py::arg("table"), py::arg("id"), "The keyword of the row with that id, \"\" for none.");
    m.def(
        "var_type", [](py::handle name) { return mesk::var_type_of(text_arg(name)); },
        py::arg("name"),
        "The type family id of a variable (\"_list_members\" is a _list), 0 for none listed.");
    m.def(
        "rvar", [](py::handle name) { return mesk::rvar_of(text_arg(name)); }, py::arg("name"),
        "The id of a routing variable, 0 when the name is not one.");
    m.def("fill_template", &fill_template, py::arg("template"), py::arg("values"),
          py::arg("open") = "[", py::arg("close") = "]",
          py::arg("max_output") = mesk::default_max_template_output,
          "Fills the placeholders of a template (\"[_nick]\") from a mapping of names to bytes "
          "or a callable returning bytes or None; a placeholder without a value stays. A text "
          "longer than max_output bytes raises mesk.Error.");
    m.def("packet_id", &packet_id, py::arg("part0"), py::arg("part1"), py::arg("part2"),
          py::arg("part3"), py::arg("part4"),
          "The list value that identifies a packet, from its five parts (none may hold \"|\").");
    m.def("parse_uniform", &parse_uniform, py::arg("text"),
          "Checks a uniform and splits it into its parts.");
}

} // namespace mesk_python
