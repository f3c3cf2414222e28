// A file or standard input ("-") read in chunks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mesk_tool {

class input_file {
  public:
    // Throws io_error when the file cannot be opened.
    explicit input_file(const std::string &path);
    ~input_file();
    input_file(const input_file &) = delete;
    input_file &operator=(const input_file &) = delete;

    // Reads what is available, up to `length` bytes, waiting only while nothing is; 0 only
    // at the end. Throws io_error when reading fails. Not to be mixed with read_line().
    std::size_t read(char *buffer, std::size_t length);
    // Reads one line without its "\n"; false at the end of the input.
    bool read_line(std::string &line);
    const std::string &name() const noexcept { return name_; }
    // The size of a regular file, else 0.
    std::uint64_t size() const noexcept { return size_; }

  private:
    [[noreturn]] void fail() const;

    std::FILE *file_;
    std::string name_;
    std::uint64_t size_ = 0;
    char *line_ = nullptr; // read_line's buffer, grown by getline()
    std::size_t line_room_ = 0;
};

} // namespace mesk_tool
