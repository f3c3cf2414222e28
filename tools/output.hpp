// Buffered output to a file or standard output ("-").
#pragma once

#include <cstdio>
#include <string>

namespace mesk_tool {

// Text is appended to text() and written out in large blocks; throws io_error when writing
// fails.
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
    // Whether the output goes to a terminal.
    bool terminal() const;

  private:
    std::FILE *file_;
    std::string name_;
    std::string pending_;
    char last_ = 0; // the last byte written out
};

} // namespace mesk_tool
