// Compiled twice by check_deprecated.cmake with warnings as errors: as it is it must build
// (copying, moving and assigning packets and views raise no deprecation warning), and with
// MESK_READ_OLD_NAME it must fail on the former name of the content length.
#include "mesk.hpp"

#include <utility>

std::uint64_t read_packet(const mesk::packet_view &v) {
    mesk::packet p = v.to_packet();
    mesk::packet q = p;
    q = std::move(p);
    mesk::packet_view w = v;
    w = v;
#ifdef MESK_READ_OLD_NAME
    return q.content_size + w.content_size;
#else
    return q.content_length + w.content_length;
#endif
}
