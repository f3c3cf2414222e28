// mesk uniform: each uniform checked and split into its parts.
#include "escape.hpp"
#include "tool.hpp"

#include <iostream>
#include <utility>

namespace mesk_tool {
namespace {

const char *uniform_reason(std::int32_t rc) {
    switch (rc) {
    case MESK_UNIFORM_BAD_SCHEME: return "the scheme is not \"mesk:\"";
    case MESK_UNIFORM_BAD_HOST: return "the host is empty or holds a byte a host cannot hold";
    case MESK_UNIFORM_BAD_PORT:
        return "after the host's \":\" comes neither a digit, \"-\" nor \"g\"";
    case MESK_UNIFORM_BAD_TRANSPORT:
        return "a misplaced or second transport letter, or a stray byte";
    case MESK_UNIFORM_BAD_RESOURCE: return "the resource holds a byte it cannot hold";
    case MESK_UNIFORM_BAD_CHANNEL: return "the channel holds a byte it cannot hold";
    case MESK_UNIFORM_BAD_SLASHES: return "the scheme's \":\" is not followed by \"//\"";
    default: return "unexpected uniform parser result";
    }
}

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
                      << uniform_reason(rc) << '\n';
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
