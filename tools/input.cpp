/*
 * Opens a path or standard input as one FILE and gives out its bytes in two ways. read() goes
 * straight to the descriptor, while read_line() goes through stdio, which may buffer bytes past
 * the line; that is why one object must keep to one of them. Failures become io_error carrying the
 * input's name.
 */
#include "input.hpp"

#include "errors.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mesk_tool {

input_file::input_file(const std::string &path) : name_(path) {
    if (path == "-") {
        file_ = stdin;
        name_ = "<stdin>";
    } else {
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) throw io_error("cannot open " + path + ": " + std::strerror(errno));
    }
    // Pipes and terminals have no size to ask for, so size_ keeps its 0 there.
    struct stat info {};
    if (fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode))
        size_ = static_cast<std::uint64_t>(info.st_size);
}

input_file::~input_file() {
    // Standard input was not opened here and stays open; line_ was allocated by getline() and so
    // needs free().
    if (file_ != stdin) std::fclose(file_);
    std::free(line_);
}

void input_file::fail() const {
    throw io_error("cannot read " + name_ + ": " + std::strerror(errno));
}

std::size_t input_file::read(char *buffer, std::size_t length) {
    // What the file holds now, without waiting for the rest of `length`: from a pipe, each
    // packet is shown as soon as it has come.
    for (;;) {
        const ssize_t got = ::read(fileno(file_), buffer, length);
        if (got >= 0) return static_cast<std::size_t>(got);
        // A signal that arrives before any data is no failure, so the read is tried again.
        if (errno != EINTR) fail();
    }
}

bool input_file::read_line(std::string &line) {
    const ssize_t got = ::getline(&line_, &line_room_, file_);
    if (got < 0) {
        // getline() returns -1 both at the end and on an error; the stream's error flag tells them
        // apart.
        if (std::ferror(file_)) fail();
        return false;
    }
    const auto length = static_cast<std::size_t>(got);
    // A last line without a newline is kept whole, and an empty line gives "" with true, so only
    // false means the end.
    line.assign(line_, length != 0 && line_[length - 1] == '\n' ? length - 1 : length);
    return true;
}

} // namespace mesk_tool
