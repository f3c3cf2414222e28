// mesk uniform: each uniform checked and split into its parts.
#include "escape.hpp"
#include "input.hpp"
#include "json_writer.hpp"
#include "output.hpp"
#include "tool.hpp"

#include <mesk.hpp>

#include <iostream>
#include <utility>

namespace mesk_tool {
namespace {

// The pairs hold views, not copies, so the result must be used while what `u` refers to is still
// alive. Their order is the output order of both formats.
std::vector<std::pair<const char *, std::string_view>> parts(const mesk::uniform &u) {
    return {{"scheme", u.scheme()},     {"host", u.host()},
            {"port", u.port()},         {"transport", u.transport()},
            {"resource", u.resource()}, {"channel", u.channel()},
            {"address", u.address()},   {"base", u.base()},
            {"location", u.location()}, {"rest", u.rest()},
            {"path", u.path()},         {"resource_name", u.resource_name()}};
}

// Shows one uniform; false when it does not parse.
bool show(std::string_view text, bool json, output_file &out) {
    // Nothing is written to `out` until the parse has succeeded, so a bad uniform leaves no
    // partial record there.
    const mesk::uniform u = mesk::uniform::parse(text);
    if (!u.ok()) {
        // Flushed first so that results already gathered come out before the error message when
        // both streams go to the same terminal.
        out.flush();
        std::cerr << "mesk: uniform " << quote(text) << ": " << u.status().name() << ": "
                  << u.status().reason() << '\n';
        return false;
    }
    if (json) {
        json_writer w(out.text());
        w.begin_object().key("uniform").string(text);
        for (const auto &[name, part] : parts(u))
            w.key(name).string(part);
        w.end_object();
        out.text() += '\n';
    } else {
        out.text() += "uniform " + quote(text) + '\n';
        for (const auto &[name, part] : parts(u))
            out.text() += "  " + std::string(name) + ' ' + quote(part) + '\n';
    }
    out.written();
    return true;
}

} // namespace

int run_uniform(const std::vector<std::string> &uniforms, bool json) {
    output_file out("-");
    bool all_good = true;
    // A "-" beside other arguments does not select standard input; it is then checked as a uniform
    // like the rest.
    if (uniforms.empty() || (uniforms.size() == 1 && uniforms[0] == "-")) {
        input_file in("-");
        for (std::string line; in.read_line(line);) {
            // Takes off the carriage return of a CRLF line before the emptiness test, so a line of
            // "\r" alone is skipped as blank.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // `show` runs whatever `all_good` holds, so one bad uniform does not stop the rest; it
            // only turns the exit status to 1.
            if (!line.empty()) all_good &= show(line, json, out);
        }
    } else {
        for (const std::string &text : uniforms)
            all_good &= show(text, json, out);
    }
    out.close();
    return all_good ? 0 : 1;
}

} // namespace mesk_tool
