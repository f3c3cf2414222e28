// The subcommands of the mesk tool.
#pragma once

#include "stream.hpp"

#include <string>
#include <vector>

namespace mesk_tool {

struct decode_options {
    bool json = false;
    stream_options stream;
};

// Each returns the exit status: 0, 1 for bad input, 2 for files that cannot be read or
// written. Inputs are file names, "-" for standard input.
int run_decode(const std::vector<std::string> &inputs, const std::string &output,
               const decode_options &options);
int run_check(const std::vector<std::string> &inputs, const stream_options &options);
int run_encode(const std::string &input, const std::string &output, bool raw);
// Uniforms from the arguments, or one per line from standard input when there are none or
// the only one is "-".
int run_uniform(const std::vector<std::string> &uniforms, bool json);

} // namespace mesk_tool
