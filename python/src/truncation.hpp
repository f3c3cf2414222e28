// Whether a stream ends inside a packet, told when finish() is called rather than when reading
// reaches the end: a copy of the reader reads what is left, so that the reader itself still
// hands out every packet complete before the cut.
#ifndef MESK_PYTHON_TRUNCATION_HPP
#define MESK_PYTHON_TRUNCATION_HPP

#include "binding.hpp"

#include <string_view>

namespace mesk_python {

inline bool is_truncation(const mesk::error &e) noexcept {
    return e.source == mesk::error_source::layer &&
           e.code == static_cast<std::int32_t>(mesk::errc::truncated);
}

// Reads whatever `reader` can read now.
template <class Reader> void drain(Reader &reader) {
    if constexpr (requires { reader.next_view(); }) {
        while (reader.next_view()) {
        }
    } else {
        while (reader.next()) {
        }
    }
}

// The error reading will stop with at the end of the input, when that is a cut inside a
// packet (errc::truncated, at the offset read() gives it), else none: also when reading stops
// on another fault first, which read() raises when it comes to it. `reader` has been fed
// everything but `rest`, the input still to come, and is finished when `rest` is empty. Reads
// a copy fed `rest` a `slice` at a time, so the work is that of reading the input left once,
// and no more is held at a time than a slice beside the copy of what the reader holds.
template <class Reader>
mesk::error truncation(const Reader &reader, std::string_view rest, std::size_t slice) {
    if (reader.status()) return is_truncation(reader.status()) ? reader.status() : mesk::error{};
    if (rest.empty() && reader.idle()) return {};
    Reader ahead(reader);
    drain(ahead);
    while (!rest.empty() && !ahead.status()) {
        const std::size_t n = rest.size() < slice ? rest.size() : slice;
        ahead.feed(rest.substr(0, n));
        rest.remove_prefix(n);
        drain(ahead);
    }
    ahead.finish();
    drain(ahead);
    return is_truncation(ahead.status()) ? ahead.status() : mesk::error{};
}

} // namespace mesk_python

#endif
