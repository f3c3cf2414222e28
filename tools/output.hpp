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
        if (pending_.size() - held_ >= (1u << 16)) flush();
    }
    void flush();
    void close(); // flushes and reports any write error
    // A packet's text from here on is held back until packet_done(), so that a packet cut
    // short never reaches the output; one longer than `most` bytes is written as it comes.
    void hold(std::size_t most) {
        held_ = pending_.size();
        holding_ = true;
        hold_most_ = most;
    }
    // The packet is complete: its text may go out. On a pipe or a terminal it goes out now,
    // so that a reader at the other end sees each packet as soon as it has come.
    void packet_done();
    // After an error: drops a packet's text still held back, or ends a line cut short, so
    // that the error is not glued to partial output.
    void abandon() {
        if (holding_) pending_.resize(held_);
        holding_ = false;
        held_ = 0;
        if (!pending_.empty() ? pending_.back() != '\n' : last_ != '\n' && last_ != 0)
            pending_ += '\n';
    }
    // Whether the output goes to a terminal.
    bool terminal() const;

  private:
    std::FILE *file_;
    std::string name_;
    std::string pending_;
    char last_ = 0;          // the last byte written out
    bool live_ = false;      // a pipe, socket or terminal rather than a file
    bool holding_ = false;   // pending_ from held_ on is a packet not complete yet
    std::size_t held_ = 0;   // pending_ before it may be written out
    std::size_t hold_most_ = 0;
};

} // namespace mesk_tool
