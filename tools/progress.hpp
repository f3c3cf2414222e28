// A progress line on standard error for long runs: shown only when standard error is a
// terminal (never in pipes or files), from one second into the run, at most a few times a
// second, and wiped before anything else is written there.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace mesk_tool {

class progress {
  public:
    // `total` is the input's size when known, else 0; `wanted` false shows nothing.
    progress(std::string name, std::uint64_t total, bool wanted)
        : name_(std::move(name)), total_(total), active_(wanted && isatty(STDERR_FILENO) == 1),
          next_(clock::now() + std::chrono::seconds(1)) {}
    ~progress() { clear(); }
    progress(const progress &) = delete;
    progress &operator=(const progress &) = delete;

    void update(std::uint64_t bytes, std::uint64_t packets) {
        if (!active_) return;
        const clock::time_point now = clock::now();
        if (now < next_) return;
        next_ = now + std::chrono::milliseconds(200);
        const double mib = static_cast<double>(bytes) / (1 << 20);
        if (total_ != 0)
            std::fprintf(
                stderr, "\rmesk: %s: %.1f of %.1f MiB (%d%%), %llu packets\033[K", name_.c_str(),
                mib, static_cast<double>(total_) / (1 << 20),
                static_cast<int>(static_cast<double>(bytes) * 100 / static_cast<double>(total_)),
                static_cast<unsigned long long>(packets));
        else
            std::fprintf(stderr, "\rmesk: %s: %.1f MiB, %llu packets\033[K", name_.c_str(), mib,
                         static_cast<unsigned long long>(packets));
        std::fflush(stderr);
        shown_ = true;
    }

    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

  private:
    using clock = std::chrono::steady_clock;

    std::string name_;
    std::uint64_t total_;
    bool active_;
    bool shown_ = false;
    clock::time_point next_;
};

} // namespace mesk_tool
