// Uniform parser: checks a uniform in one pass and splits it into its parts.
#include "mesk.h"

#include "bytes.hpp"

#include <cstddef>
#include <cstdint>

// Splits a uniform into its parts in one forward scan without copying: each part is a pointer and
// length into the caller's text, which must outlive the record. The scheme is matched first, then
// a state machine takes the remaining bytes one by one, growing the current part and only moving
// on to later states. Parts that span several others are computed at the end from the lengths. On
// an error code the parts found so far stay in the record, but parsed remains zero.
static_assert(sizeof(mesk_scheme) == 4, "enumerations are 32-bit");
static_assert(sizeof(mesk_uniform_rc) == 4, "enumerations are 32-bit");
static_assert(offsetof(mesk_uniform, scheme_type) == 4, "mesk_uniform layout");
// Counts fourteen mesk_string slots from scheme up to resource_name, so a field added or removed
// between them stops the build.
static_assert(offsetof(mesk_uniform, resource_name) ==
                  offsetof(mesk_uniform, scheme) + 14 * sizeof(mesk_string),
              "mesk_uniform layout");

namespace {

using mesk::is_host_byte;
using mesk::is_resource_byte;

[[nodiscard]] constexpr bool is_transport_letter(char c) noexcept {
    return c == 'c' || c == 'd' || c == 's';
}

// The scheme is compared in ASCII: a wire format must not read differently with the
// process's locale.
[[nodiscard]] constexpr bool is_mesk_scheme(const char *scheme, size_t length) noexcept {
    // Tested before any byte is read, which also keeps the index inside the literal below.
    if (length != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = scheme[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "mesk"[i]) return false;
    }
    return true;
}

enum class state {
    slashes,
    host,
    port,
    transport,
    resource,
    channel
};

// Derives the parts that span several others, from the lengths alone.
void derive_parts(mesk_uniform &u) noexcept {
    const char *const text = u.whole.data;
    const bool port_or_transport = u.port.length != 0 || u.transport.length != 0;
    u.address = {u.host.length + u.port.length + u.transport.length + (port_or_transport ? 1 : 0),
                 u.host.data};
    u.base = {u.scheme.length + 1 + u.scheme_slashes.length + u.address.length, text};
    u.location = {u.base.length + u.resource_slash.length + u.resource.length, text};
    u.rest = {u.whole.length - u.scheme.length - u.scheme_slashes.length - 1, u.host.data};
    // The path runs to the end of the text, channel included: 24 - 17 = 7 bytes, "/room#c", in the
    // same example. Without a slash it stays empty.
    if (u.resource_slash.length != 0)
        u.path = {u.whole.length - u.base.length, u.resource_slash.data};
    // Drops the first resource byte whatever it is, so "room" gives "oom".
    if (u.resource.length != 0) u.resource_name = {u.resource.length - 1, u.resource.data + 1};
}

} // namespace

extern "C" int32_t mesk_uniform_parse(mesk_uniform *uniform, const char *text, uint64_t length) {
    mesk_uniform &u = *uniform;
    // Clears the results of an earlier parse, parsed included, before any return.
    u = mesk_uniform{};
    // A buffer cannot be longer than SIZE_MAX; a larger length could only shorten the scan.
    u.whole = {static_cast<size_t>(length), text};
    const char *const end = text + u.whole.length;

    const char *p = text;
    for (;; ++p) {
        if (p == end) return MESK_UNIFORM_BAD_SCHEME;
        if (*p == ':') break;
        if (!is_host_byte(*p)) return MESK_UNIFORM_BAD_SCHEME;
    }
    u.scheme = {static_cast<size_t>(p - text), text};
    if (!is_mesk_scheme(u.scheme.data, u.scheme.length)) return MESK_UNIFORM_BAD_SCHEME;
    u.scheme_type = MESK_SCHEME_MESK;
    u.scheme_slashes = {0, ++p};

    // The resource opens after its "/", empty.
    const auto open_resource = [&u](const char *slash) {
        u.resource_slash = {1, slash};
        u.resource = {0, slash + 1};
    };
    state s = state::slashes;
    for (; p != end; ++p) {
        const char c = *p;
        switch (s) {
        case state::slashes:
            if (c != '/') return MESK_UNIFORM_BAD_SLASHES;
            if (++u.scheme_slashes.length == 2) {
                u.host = {0, p + 1};
                s = state::host;
            }
            break;
        case state::host:
            if (is_host_byte(c)) {
                ++u.host.length;
            } else if (u.host.length == 0) {
                return MESK_UNIFORM_BAD_HOST;
            } else if (c == ':') {
                u.port = {0, p + 1};
                s = state::port;
            } else if (c == '/') {
                open_resource(p);
                s = state::resource;
            } else {
                return MESK_UNIFORM_BAD_HOST;
            }
            break;
        case state::port:
            // A "-" counts as part of the port only as its first byte; in "1-2" it falls to the
            // transport state and is rejected there.
            if (mesk::is_digit(c) || (c == '-' && u.port.length == 0)) {
                ++u.port.length;
                break;
            }
            // An empty port is allowed only before "g", as in "host:g/"; "host:/" and "host:d"
            // both end here.
            if (u.port.length == 0 && c != 'g') return MESK_UNIFORM_BAD_PORT;
            if (c == '/') {
                open_resource(p);
                s = state::resource;
                break;
            }
            // This byte is the first of the transport part.
            u.transport = {0, p};
            s = state::transport;
            [[fallthrough]];
        case state::transport:
            if (c == '/') {
                open_resource(p);
                s = state::resource;
            } else if (u.transport.length == 0 &&
                       (is_transport_letter(c) || (c == 'g' && u.port.length == 0))) {
                u.transport.length = 1;
            } else {
                return MESK_UNIFORM_BAD_TRANSPORT;
            }
            break;
        case state::resource:
            if (is_resource_byte(c)) {
                ++u.resource.length;
            } else if (c == '#') {
                u.channel = {0, p + 1};
                s = state::channel;
            } else {
                return MESK_UNIFORM_BAD_RESOURCE;
            }
            break;
        case state::channel:
            if (!is_resource_byte(c)) return MESK_UNIFORM_BAD_CHANNEL;
            ++u.channel.length;
            break;
        }
    }
    // Catches text that ends within the slashes or right after them, so derive_parts can rely on
    // both slashes and a host pointer.
    if (u.host.length == 0) return MESK_UNIFORM_BAD_HOST;

    derive_parts(u);
    // Set last, so a nonzero value means the whole text was accepted.
    u.parsed = 1;
    return u.scheme_type;
}
