// A progress line on standard error for long runs: shown only when standard error is a
// terminal (never in pipes or files), from one second into the run, at most a few times a
// second, and wiped before anything else is written there.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace mesk_tool {

class progress {
  public:
    // `total` is the input's size when known, else 0; `wanted` false shows nothing.
    progress(std::string name, std::uint64_t total, bool wanted);
    ~progress() { clear(); }
    progress(const progress &) = delete;
    progress &operator=(const progress &) = delete;

    void update(std::uint64_t bytes, std::uint64_t packets);
    void clear();

  private:
    using clock = std::chrono::steady_clock;

    std::string name_;
    std::uint64_t total_;
    bool active_;
    bool shown_ = false;
    clock::time_point next_;
};

} // namespace mesk_tool
