/*
 * Collects text in pending_ and writes it out in blocks, keeping back a packet that is not
 * complete. hold() marks where that packet starts, flush() writes only what lies before the mark,
 * and packet_done() removes it. Users must end with close(): the destructor neither writes
 * pending_ nor reports errors.
 */
#include "output.hpp"

#include "errors.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mesk_tool {

output_file::output_file(const std::string &path) : name_(path) {
    if (path == "-") {
        file_ = stdout;
        name_ = "<stdout>";
    } else {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr)
            throw output_error("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    // Block devices count as files here, and so does an output whose state cannot be read.
    live_ = fstat(fileno(file_), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
}

output_file::~output_file() {
    if (file_ != stdout && file_ != nullptr) std::fclose(file_);
}

bool output_file::terminal() const {
    return file_ != nullptr && isatty(fileno(file_)) == 1;
}

void output_file::flush() {
    // A packet held back longer than its bound goes out as it comes.
    if (holding_ && pending_.size() - held_ > hold_most_) {
        holding_ = false;
        held_ = 0;
    }
    // With 300 bytes pending and held_ at 100, the first 100 go out. The held packet then starts
    // at 0, hence the reset of held_ below.
    const std::size_t out = holding_ ? held_ : pending_.size();
    if (out == 0) return;
    if (std::fwrite(pending_.data(), 1, out, file_) != out)
        throw output_error("cannot write " + name_ + ": " + std::strerror(errno));
    last_ = pending_[out - 1];
    pending_.erase(0, out);
    if (holding_) held_ = 0;
}

void output_file::packet_done() {
    holding_ = false;
    held_ = 0;
    // A file has no reader waiting, so its packets gather until written() finds a full block of
    // 65536 bytes.
    if (!live_) {
        written();
        return;
    }
    flush();
    if (std::fflush(file_) != 0)
        throw output_error("cannot write " + name_ + ": " + std::strerror(errno));
}

void output_file::close() {
    flush();
    // Standard output is only flushed, never closed, so the stream's error flag is checked too.
    const bool failed = std::fflush(file_) != 0 || std::ferror(file_);
    if (file_ != stdout) {
        const bool close_failed = std::fclose(file_) != 0;
        // Keeps the destructor from closing the file a second time, also when an error is thrown
        // next.
        file_ = nullptr;
        if (close_failed && !failed)
            throw output_error("cannot write " + name_ + ": " + std::strerror(errno));
    }
    if (failed) throw output_error("cannot write " + name_ + ": " + std::strerror(errno));
}

} // namespace mesk_tool
