// Uniform parser: the result is one of its codes, every part lies inside the text, and on
// success the parts sit where the grammar puts them and the derived uniforms parse alike.
#include "support/check.hpp"
#include "support/fuzz_input.hpp"

#include <iterator>

using mesk_test::inside;

namespace {

// Returns null past the last entry, which is what ends the loop in parse(). A string field added
// to mesk_uniform must be listed here too, or its bounds go unchecked.
const mesk_string *parts(const mesk_uniform &u, size_t i) {
    const mesk_string *all[] = {&u.scheme,         &u.host,    &u.port,         &u.transport,
                                &u.resource,       &u.channel, &u.whole,        &u.rest,
                                &u.address,        &u.base,    &u.location,     &u.scheme_slashes,
                                &u.resource_slash, &u.path,    &u.resource_name};
    return i < std::size(all) ? all[i] : nullptr;
}

// Compares position, not text: two non-empty parts match only when they are the same bytes of the
// same buffer. Empty parts match wherever they point.
bool same(const mesk_string &a, const mesk_string &b) {
    return a.length == b.length && (a.length == 0 || a.data == b.data);
}

int32_t parse(mesk_uniform &u, const char *text, size_t size) {
    const int32_t rc = mesk_uniform_parse(&u, text, size);
    // Codes run from -7 to 0 with success the highest, so two bounds cover them.
    MESK_CHECK(rc <= MESK_SCHEME_MESK && rc >= MESK_UNIFORM_BAD_SLASHES);
    MESK_CHECK(u.parsed == (rc == MESK_SCHEME_MESK ? 1 : 0));
    MESK_CHECK(u.scheme_type == MESK_SCHEME_MESK);
    MESK_CHECK(u.whole.data == text && u.whole.length == size);
    // Runs after failures too. Callers pass an uninitialised record, so the parser must set every
    // part even when it stops early.
    for (size_t i = 0; const mesk_string *part = parts(u, i); ++i)
        MESK_CHECK(inside(*part, text, size));
    return rc;
}

void check_success(const mesk_uniform &u, const char *text) {
    MESK_CHECK(u.scheme.data == text && u.scheme.length == 4);
    MESK_CHECK(u.scheme_slashes.length == 2 && u.scheme_slashes.data == text + 5);
    MESK_CHECK(u.host.length != 0 && u.host.data == text + 7);
    MESK_CHECK(u.address.data == u.host.data && u.rest.data == u.host.data);
    MESK_CHECK(u.base.data == text && u.location.data == text);
    MESK_CHECK(u.base.length == 7 + u.address.length);
    MESK_CHECK(u.location.length >= u.base.length);
    MESK_CHECK(u.rest.length == u.whole.length - 7);
    if (u.resource_slash.length != 0) {
        MESK_CHECK(u.resource_slash.length == 1 && *u.resource_slash.data == '/');
        MESK_CHECK(u.resource_slash.data == text + u.base.length);
        MESK_CHECK(u.path.data == u.resource_slash.data);
        MESK_CHECK(u.path.data + u.path.length == text + u.whole.length);
    } else {
        // A channel can only follow a resource slash.
        MESK_CHECK(u.path.length == 0 && u.resource.length == 0 && u.channel.length == 0);
    }
    if (u.channel.length != 0) MESK_CHECK(u.channel.data[-1] == '#');
    // The test for more than one byte keeps an empty resource from wrapping the unsigned
    // subtraction; "~alice" gives 5.
    MESK_CHECK(u.resource_name.length == (u.resource.length > 1 ? u.resource.length - 1 : 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    const mesk_test::exact_buffer text({reinterpret_cast<const char *>(data), size});
    mesk_uniform u;
    if (parse(u, text.data(), size) != MESK_SCHEME_MESK) return 0;
    check_success(u, text.data());

    // The uniform without its channel, and without its resource, are uniforms with the same
    // host, port and transport.
    mesk_uniform location;
    // Parsed in place rather than from a copy, since same() compares pointers.
    MESK_CHECK(parse(location, u.location.data, u.location.length) == MESK_SCHEME_MESK);
    MESK_CHECK(location.channel.length == 0 && same(location.resource, u.resource));
    mesk_uniform base;
    MESK_CHECK(parse(base, u.base.data, u.base.length) == MESK_SCHEME_MESK);
    MESK_CHECK(base.resource_slash.length == 0 && same(base.address, u.address));
    for (const mesk_uniform *derived : {&location, &base}) {
        MESK_CHECK(same(derived->host, u.host) && same(derived->port, u.port) &&
                   same(derived->transport, u.transport));
    }
    return 0;
}
