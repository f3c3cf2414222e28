// List, dictionary, index-path and update parsing: each function reads a value held whole and
// returns all of its items, or raises mesk.Error at the first fault.
#include "binding.hpp"

namespace mesk_python {

namespace {

py::object path_element_of(const mesk::path_element &e) {
    switch (e.kind) {
    case mesk::path_element::position: return py::int_(e.index);
    case mesk::path_element::member: return text_of(e.text);
    case mesk::path_element::key: break;
    }
    return bytes_of(e.text);
}

py::tuple parse_list(py::handle data) {
    return with_bytes(data, [](std::string_view text) {
        mesk::list_view view(text);
        py::list elements;
        for (const mesk::list_element &e : view)
            elements.append(make_record(record::element, {text_of(e.type), bytes_of(e.value),
                                                          py::bool_(e.length_written)}));
        if (view.status()) raise(view.status());
        return py::make_tuple(text_of(view.type()), std::move(elements));
    });
}

py::tuple parse_dict(py::handle data) {
    return with_bytes(data, [](std::string_view text) {
        mesk::dict_view view(text);
        py::list entries;
        for (const mesk::dict_entry &e : view)
            entries.append(make_record(
                record::entry, {bytes_of(e.key), text_of(e.type), bytes_of(e.value),
                                py::bool_(e.key_length_written), py::bool_(e.length_written)}));
        if (view.status()) raise(view.status());
        return py::make_tuple(text_of(view.type()), std::move(entries));
    });
}

py::tuple path_of(const std::vector<mesk::path_element> &elements) {
    py::tuple path(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) path[i] = path_element_of(elements[i]);
    return path;
}

py::list parse_index(py::handle data) {
    return with_bytes(data, [](std::string_view text) {
        mesk::index_view view(text);
        py::list path;
        for (const mesk::path_element &e : view) path.append(path_element_of(e));
        if (view.status()) raise(view.status());
        return path;
    });
}

py::list parse_update(py::handle data) {
    return with_bytes(data, [](std::string_view text) {
        mesk::update_view view(text);
        py::list updates;
        for (const mesk::update &u : view)
            updates.append(make_record(record::update, {path_of(u.path), glyph_of(u.oper),
                                                         text_of(u.type), bytes_of(u.value)}));
        if (view.status()) raise(view.status());
        return updates;
    });
}

} // namespace

void bind_values(py::module_ &m) {
    m.def("parse_list", &parse_list, py::arg("data"),
          "The type keyword and elements of a list value.");
    m.def("parse_dict", &parse_dict, py::arg("data"),
          "The type keyword and entries of a dictionary value.");
    m.def("parse_index", &parse_index, py::arg("data"),
          "The elements of an index path: positions (int), member names (str), keys (bytes).");
    m.def("parse_update", &parse_update, py::arg("data"), "The updates of a sequence of updates.");
}

} // namespace mesk_python
