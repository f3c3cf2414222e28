// The extension module mesk._mesk; mesk/__init__.py is its public face.
#include "packet.hpp"

// Builds the extension module, loading the record and error classes first because make_record and
// raise take them from tables that stay empty until then.
PYBIND11_MODULE(_mesk, m) {
    using namespace mesk_python;
    m.doc() = "Reading and writing MESK packets: the C library and its C++ layer";
    load_types();
    load_errors();
    bind_packet(m);
    bind_reader(m);
    bind_callback_reader(m);
    bind_builders(m);
    bind_values(m);
    bind_names(m);
    m.attr("VERSION") =
        py::str(std::to_string(MESK_VERSION_MAJOR) + "." + std::to_string(MESK_VERSION_MINOR) +
                "." + std::to_string(MESK_VERSION_PATCH));
}
