// Peak memory of the stream reader fed by a peer that never ends its element: the resident
// size grows by at most max_buffered and a small constant, whatever the buffer's growth, and
// the reader refuses the element with errc::buffer_limit. A program of its own, since the
// peak resident size is the whole process's.
#include <mesk.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace {

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define MESK_MEMORY_MEASURED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MESK_MEMORY_MEASURED 0
#endif
#endif
#ifndef MESK_MEMORY_MEASURED
#define MESK_MEMORY_MEASURED 1
#endif

int main() {
    // The sanitizer's allocator keeps freed memory aside, so resident sizes say nothing there.
    if (!MESK_MEMORY_MEASURED) {
        std::puts("skipped: built with AddressSanitizer");
        return 77;
    }
    constexpr std::size_t max_buffered = std::size_t{64} << 20;
    constexpr long slack_kib = 4096;
    const std::string chunk(std::size_t{64} << 10, 'x');
    mesk::reader_options options;
    options.max_buffered = max_buffered;
    options.max_value = 2 * max_buffered; // the buffer limit comes first
    const long before = peak_kib();
    mesk::error status;
    {
        mesk::stream_reader reader(options);
        // A routing value that never ends, in 64 KiB pieces from the stream's first byte, so
        // that a buffer grown by doubling is full exactly when the limit is reached.
        std::string first = chunk;
        first.replace(0, 4, ":_r\t");
        reader.feed(first);
        for (std::size_t fed = 0; !reader.status() && fed < 4 * max_buffered; fed += chunk.size()) {
            reader.feed(chunk);
            while (reader.next()) {
            }
        }
        status = reader.status();
    }
    const long grown = peak_kib() - before;
    std::printf("peak resident size grew by %ld KiB for max_buffered %zu KiB\n", grown,
                max_buffered >> 10);
    if (status != mesk::layer_error(mesk::errc::buffer_limit, 0)) {
        std::printf("expected MESK_ERRC_BUFFER_LIMIT at 0, got %s at %llu\n", status.name(),
                    static_cast<unsigned long long>(status.offset));
        return 1;
    }
    if (grown > static_cast<long>(max_buffered >> 10) + slack_kib) {
        std::printf("more than max_buffered and %ld KiB\n", slack_kib);
        return 1;
    }
    return 0;
}
