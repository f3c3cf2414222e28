// The subcommands of the mesk tool and what they share.
#pragma once

#include "reader.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_tool {

// List and dictionary values up to this size are expanded; longer ones are shown as bytes.
inline constexpr std::size_t expand_limit = 1u << 20;
// Values of variables that templates name are kept for the template up to this size.
inline constexpr std::size_t template_value_limit = 64u << 10;

// Buffered output to a file or standard output ("-"); throws io_error when writing fails.
class output_file {
  public:
    explicit output_file(const std::string &path);
    ~output_file();
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;

    std::string &text() { return pending_; } // append here, then call written()
    void written() {
        if (pending_.size() >= (1u << 16)) flush();
    }
    void flush();
    void close(); // flushes and reports any write error
    // Ends a line cut short by an error, so that the error is not glued to partial output.
    void end_line() {
        if (!pending_.empty() ? pending_.back() != '\n' : last_ != '\n' && last_ != 0)
            pending_ += '\n';
    }

  private:
    std::FILE *file_;
    std::string name_;
    std::string pending_;
    char last_ = 0; // the last byte written out
};

struct decode_options {
    bool json = false;
    reader_options reader;
};

int run_decode(const std::string &input, const std::string &output, const decode_options &options);
int run_check(const std::vector<std::string> &inputs, const reader_options &options);
int run_encode(const std::string &input, const std::string &output);
int run_uniform(const std::vector<std::string> &uniforms, bool json);

// The keyword of the mesk_var_types row with this id, or "" when there is none.
std::string_view var_type_keyword(std::int64_t id);
// The keyword of the mesk_methods row with this id, or "" when there is none.
std::string_view method_keyword(std::int64_t id);
// The type family id of a variable name (0 when its family is not listed).
std::int64_t var_family(std::string_view name);

} // namespace mesk_tool
