// List, dictionary, index-path and update parsing: each function reads a value held whole with
// the C++ layer's checked parse and returns all of its items, or raises mesk.MalformedError.
#include "binding.hpp"

namespace mesk_python {

namespace {

// Turns list, dictionary, index-path and update values into Python objects. Each parse function
// gives items_of a C++ parse and a function that makes one item; items_of runs the parse, raises
// its error or builds the list. The list and dictionary parsers also get the type keyword back
// through a pointer. path_element_of makes an int, str or bytes from one path element, both for
// parse_index and for the path tuples of updates.
py::object path_element_of(const mesk::path_element &e) {
    switch (e.kind) {
    case mesk::path_element::position: return py::int_(e.index);
    case mesk::path_element::member: return text_of(e.text);
    case mesk::path_element::key: break;
    }
    // A key leaves the switch by break, so this return serves it and also ends the function for
    // any other kind.
    return bytes_of(e.text);
}

py::tuple path_of(const std::vector<mesk::path_element> &elements) {
    py::tuple path(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        path[i] = path_element_of(elements[i]);
    return path;
}

// The items of a checked parse of `data`, each made by `make`, or its error raised as
// malformed input: a value held whole that ends early (errc::truncated) is malformed too.
template <class Parse, class Make>
py::list items_of(py::handle data, Parse parse, Make make, py::object *type = nullptr) {
    return with_bytes(data, [&](std::string_view text) {
        const auto parsed = parse(text);
        if (parsed.status) raise(parsed.status, error_class::malformed);
        py::list out(parsed.items.size());
        for (std::size_t i = 0; i < parsed.items.size(); ++i)
            out[i] = make(parsed.items[i]);
        if (type != nullptr) *type = text_of(parsed.type);
        return out;
    });
}

// type is filled through the pointer during items_of, so the tuple can only be made afterwards.
py::tuple parse_list(py::handle data) {
    py::object type;
    py::list elements = items_of(
        data, mesk::parse_list,
        [](const mesk::list_element &e) {
            return make_record(record::element,
                               {text_of(e.type), bytes_of(e.value), py::bool_(e.length_written)});
        },
        &type);
    return py::make_tuple(type, elements);
}

// Works as parse_list does, but an entry tells separately whether its key and its value had a
// written length.
py::tuple parse_dict(py::handle data) {
    py::object type;
    py::list entries = items_of(
        data, mesk::parse_dict,
        [](const mesk::dict_entry &e) {
            return make_record(record::entry,
                               {bytes_of(e.key), text_of(e.type), bytes_of(e.value),
                                py::bool_(e.key_length_written), py::bool_(e.length_written)});
        },
        &type);
    return py::make_tuple(type, entries);
}

py::list parse_index(py::handle data) {
    // path_element_of already has the shape of an item maker, so it is passed as it is.
    return items_of(data, mesk::parse_index, path_element_of);
}

py::list parse_updates(py::handle data) {
    // Each update carries a path of its own, made into a tuple by path_of; an empty path gives an
    // empty tuple.
    return items_of(data, mesk::parse_updates, [](const mesk::update &u) {
        return make_record(record::update,
                           {path_of(u.path), glyph_of(u.oper), text_of(u.type), bytes_of(u.value)});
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
    m.def("parse_updates", &parse_updates, py::arg("data"),
          "The updates of a sequence of updates.");
}

} // namespace mesk_python
