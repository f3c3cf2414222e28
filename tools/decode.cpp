// mesk decode and mesk check: streams read in chunks and shown, or only checked, packet by packet.
#include "errors.hpp"
#include "sinks.hpp"
#include "tool.hpp"

#include <algorithm>
#include <iostream>

namespace mesk_tool {
namespace {

// Runs `one` on each input in turn, as cat does: an input that cannot be read or is bad is
// reported and the next one read all the same. The status is that of the worst failure.
template <class One>
int each_input(const std::vector<std::string> &inputs, output_file &out, One one) {
    int status = 0;
    // What was read before the fault is shown, then the error; a cut JSON line is not.
    const auto report = [&](const std::exception &e, int code) {
        out.abandon();
        out.flush();
        std::cerr << "mesk: " << e.what() << '\n';
        status = std::max(status, code);
    };
    for (const std::string &path : inputs) {
        try {
            input_file input(path);
            one(input);
        } catch (const output_error &) {
            throw;
        } catch (const input_error &e) {
            report(e, 1);
        } catch (const io_error &e) {
            report(e, 2);
        }
    }
    out.close();
    return status;
}

} // namespace

int run_decode(const std::vector<std::string> &inputs, const std::string &output,
               const decode_options &options) {
    output_file out(output);
    stream_options stream = options.stream;
    // A progress line would mix with output written to the same terminal.
    stream.progress = !out.terminal();
    return each_input(inputs, out, [&](input_file &input) {
        const auto sink = options.json ? json_sink(out, options.stream.raw, options.stream.max_line)
                                       : readable_sink(out, options.stream.raw);
        read_stream(input, *sink, stream);
    });
}

int run_check(const std::vector<std::string> &inputs, const stream_options &options) {
    output_file out("-");
    stream_options stream = options;
    stream.progress = true;
    return each_input(inputs, out, [&](input_file &input) {
        event_sink nothing;
        const stream_totals totals = read_stream(input, nothing, stream);
        out.text() += input.name() + ": " + std::to_string(totals.packets) +
                      (totals.packets == 1 ? " packet, " : " packets, ") +
                      std::to_string(totals.bytes) + " bytes\n";
        out.flush();
    });
}

} // namespace mesk_tool
