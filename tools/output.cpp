#include "output.hpp"

#include "errors.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mesk_tool {

output_file::output_file(const std::string &path) : name_(path) {
    if (path == "-") {
        file_ = stdout;
        name_ = "<stdout>";
        return;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw output_error("cannot open " + path + ": " + std::strerror(errno));
}

output_file::~output_file() {
    if (file_ != stdout && file_ != nullptr) std::fclose(file_);
}

bool output_file::terminal() const {
    return file_ != nullptr && isatty(fileno(file_)) == 1;
}

void output_file::flush() {
    if (pending_.empty()) return;
    if (std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
        throw output_error("cannot write " + name_ + ": " + std::strerror(errno));
    last_ = pending_.back();
    pending_.clear();
}

void output_file::close() {
    flush();
    const bool failed = std::fflush(file_) != 0 || std::ferror(file_);
    if (file_ != stdout) {
        const bool close_failed = std::fclose(file_) != 0;
        file_ = nullptr;
        if (close_failed && !failed)
            throw output_error("cannot write " + name_ + ": " + std::strerror(errno));
    }
    if (failed) throw output_error("cannot write " + name_ + ": " + std::strerror(errno));
}

} // namespace mesk_tool
