// mesk uniform: each uniform checked and split into its parts.
#include "escape.hpp"
#include "tool.hpp"

#include <iostream>
#include <utility>

namespace mesk_tool {
namespace {

std::vector<std::pair<const char *, mesk_string>> parts(const mesk_uniform &u) {
    return {
        {"scheme", u.scheme},       {"host", u.host},         {"port", u.port},
        {"transport", u.transport}, {"resource", u.resource}, {"channel", u.channel},
        {"address", u.address},     {"base", u.base},         {"location", u.location},
        {"rest", u.rest},           {"path", u.path},         {"resource_name", u.resource_name}};
}

std::string_view view(const mesk_string &s) {
    return s.length == 0 ? std::string_view() : std::string_view(s.data, s.length);
}

} // namespace

int run_uniform(const std::vector<std::string> &uniforms, bool json) {
    output_file out("-");
    int status = 0;
    for (const std::string &text : uniforms) {
        mesk_uniform u;
        const std::int32_t rc = mesk_uniform_parse(&u, text.data(), text.size());
        if (rc != MESK_SCHEME_MESK) {
            out.flush();
            std::cerr << "mesk: uniform " << quote(text) << ": " << mesk_uniform_rc_name(rc) << ": "
                      << mesk_uniform_rc_reason(rc) << '\n';
            status = 1;
            continue;
        }
        std::string &o = out.text();
        if (json) {
            o += "{\"uniform\":" + json_quote(text);
            for (const auto &[name, part] : parts(u))
                o += ",\"" + std::string(name) + "\":" + json_quote(view(part));
            o += "}\n";
        } else {
            o += "uniform " + quote(text) + '\n';
            for (const auto &[name, part] : parts(u))
                o += "  " + std::string(name) + ' ' + quote(view(part)) + '\n';
        }
        out.written();
    }
    out.close();
    return status;
}

} // namespace mesk_tool
