// The two kinds of failure the tool reports; their messages are one line without the program
// name. Exit status 1 for the first, 2 for the second.
#pragma once

#include <stdexcept>

namespace mesk_tool {

// Input that is not what it should be: a malformed or truncated stream, bad JSON, a bad uniform.
class input_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or written.
class io_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The output that cannot be opened or written: nothing more can be done.
class output_error : public io_error {
  public:
    using io_error::io_error;
};

} // namespace mesk_tool
