/*
 * Redraws a single status line in place on a terminal, throttled by a deadline that each drawing
 * moves on, and erases it on request.
 */
#include "progress.hpp"

#include <unistd.h>

#include <cstdio>

namespace mesk_tool {

progress::progress(std::string name, std::uint64_t total, bool wanted)
    : name_(std::move(name)), total_(total), active_(wanted && isatty(STDERR_FILENO) == 1),
      next_(clock::now() + std::chrono::seconds(1)) {}

void progress::update(std::uint64_t bytes, std::uint64_t packets) {
    if (!active_) return;
    const clock::time_point now = clock::now();
    if (now < next_) return;
    // Counted from now, not from the old deadline, so a long gap between calls is not made up by a
    // burst of drawings.
    next_ = now + std::chrono::milliseconds(200);
    const double mib = static_cast<double>(bytes) / (1 << 20);
    // A total_ of 0 must not reach the percentage's division; 512 of 2048 bytes gives 25%.
    if (total_ != 0)
        std::fprintf(
            stderr, "\rmesk: %s: %.1f of %.1f MiB (%d%%), %llu packets\033[K", name_.c_str(), mib,
            static_cast<double>(total_) / (1 << 20),
            static_cast<int>(static_cast<double>(bytes) * 100 / static_cast<double>(total_)),
            static_cast<unsigned long long>(packets));
    else
        std::fprintf(stderr, "\rmesk: %s: %.1f MiB, %llu packets\033[K", name_.c_str(), mib,
                     static_cast<unsigned long long>(packets));
    std::fflush(stderr);
    shown_ = true;
}

void progress::clear() {
    // With no line showing nothing is written, so repeated calls leave other output alone.
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

} // namespace mesk_tool
