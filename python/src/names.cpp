// Method classification, keyword families and uniforms.
#include "binding.hpp"

namespace mesk_python {

namespace {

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

py::object parse_uniform(py::handle text) {
    const std::string bytes = text_arg(text);
    const mesk::uniform u = mesk::uniform::parse(bytes);
    if (!u.ok()) raise(u.status());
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
    m.def("parse_uniform", &parse_uniform, py::arg("text"),
          "Checks a uniform and splits it into its parts.");
}

} // namespace mesk_python
