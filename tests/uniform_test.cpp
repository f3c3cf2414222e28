// Uniform parser: every part of the record, on success and on each error, and no read past
// the given length.
#include "mesk.h"

#include "support/guarded_buffer.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

using namespace mesk_test;

namespace {

// The expected record for one text; `whole` is always the text and `parsed` follows rc.
struct uniform_case {
    // Input handed to the parser; every other member describes what must come back for it.
    std::string_view text;
    // Success is reported as the scheme's own code, so a row for a valid uniform can leave this
    // out and an error row must name its code.
    int32_t rc = MESK_SCHEME_MESK;
    // A part that a row leaves out stays empty, and the test then requires the parser to report it
    // empty too. A forgotten part therefore fails the test rather than going unchecked. Designated
    // initializers must follow this declaration order.
    std::string_view scheme = {}, host = {}, port = {}, transport = {}, resource = {}, channel = {},
                     rest = {}, address = {}, base = {}, location = {}, scheme_slashes = {},
                     resource_slash = {}, path = {}, resource_name = {};
};

// Also the return value that counts as success in the tests below, not just a scheme code.
constexpr int32_t ok = MESK_SCHEME_MESK;

const uniform_case cases[] = {
    {.text = "mesk://example",
     .scheme = "mesk",
     .host = "example",
     .rest = "example",
     .address = "example",
     .base = "mesk://example",
     .location = "mesk://example",
     .scheme_slashes = "//"},
    {.text = "mesk://example:99d/~alice#news",
     .scheme = "mesk",
     .host = "example",
     .port = "99",
     .transport = "d",
     .resource = "~alice",
     .channel = "news",
     .rest = "example:99d/~alice#news",
     .address = "example:99d",
     .base = "mesk://example:99d",
     .location = "mesk://example:99d/~alice",
     .scheme_slashes = "//",
     .resource_slash = "/",
     .path = "/~alice#news",
     .resource_name = "alice"},
    {.text = "mesk://h:g/~x#y",
     .scheme = "mesk",
     .host = "h",
     .transport = "g",
     .resource = "~x",
     .channel = "y",
     .rest = "h:g/~x#y",
     .address = "h:g",
     .base = "mesk://h:g",
     .location = "mesk://h:g/~x",
     .scheme_slashes = "//",
     .resource_slash = "/",
     .path = "/~x#y",
     .resource_name = "x"},
    {.text = "MESK://example",
     .scheme = "MESK",
     .host = "example",
     .rest = "example",
     .address = "example",
     .base = "MESK://example",
     .location = "MESK://example",
     .scheme_slashes = "//"},
    // The ":" of an empty port belongs to neither address nor base, but to rest.
    {.text = "mesk://example:",
     .scheme = "mesk",
     .host = "example",
     .rest = "example:",
     .address = "example",
     .base = "mesk://example",
     .location = "mesk://example",
     .scheme_slashes = "//"},
    {.text = "mesk://h:-",
     .scheme = "mesk",
     .host = "h",
     .port = "-",
     .rest = "h:-",
     .address = "h:-",
     .base = "mesk://h:-",
     .location = "mesk://h:-",
     .scheme_slashes = "//"},
    {.text = "mesk://h:-5c/x",
     .scheme = "mesk",
     .host = "h",
     .port = "-5",
     .transport = "c",
     .resource = "x",
     .rest = "h:-5c/x",
     .address = "h:-5c",
     .base = "mesk://h:-5c",
     .location = "mesk://h:-5c/x",
     .scheme_slashes = "//",
     .resource_slash = "/",
     .path = "/x"},
    {.text = "mesk://h/a/b",
     .scheme = "mesk",
     .host = "h",
     .resource = "a/b",
     .rest = "h/a/b",
     .address = "h",
     .base = "mesk://h",
     .location = "mesk://h/a/b",
     .scheme_slashes = "//",
     .resource_slash = "/",
     .path = "/a/b",
     .resource_name = "/b"},
    {.text = "mesk://h/#",
     .scheme = "mesk",
     .host = "h",
     .rest = "h/#",
     .address = "h",
     .base = "mesk://h",
     .location = "mesk://h/",
     .scheme_slashes = "//",
     .resource_slash = "/",
     .path = "/#"},
    {.text = "mesk://h:12s",
     .scheme = "mesk",
     .host = "h",
     .port = "12",
     .transport = "s",
     .rest = "h:12s",
     .address = "h:12s",
     .base = "mesk://h:12s",
     .location = "mesk://h:12s",
     .scheme_slashes = "//"},
    {.text = "mEsK://a.b-9:0/$%&'()*+,-./09:;_!?=@~aZ#$;~",
     .scheme = "mEsK",
     .host = "a.b-9",
     .port = "0",
     .resource = "$%&'()*+,-./09:;_!?=@~aZ",
     .channel = "$;~",
     .rest = "a.b-9:0/$%&'()*+,-./09:;_!?=@~aZ#$;~",
     .address = "a.b-9:0",
     .base = "mEsK://a.b-9:0",
     .location = "mEsK://a.b-9:0/$%&'()*+,-./09:;_!?=@~aZ",
     .scheme_slashes = "//",
     .resource_slash = "/",
     .path = "/$%&'()*+,-./09:;_!?=@~aZ#$;~",
     .resource_name = "%&'()*+,-./09:;_!?=@~aZ"},

    // Errors: the record keeps the parts read up to the error and no derived part.
    {.text = "", .rc = MESK_UNIFORM_BAD_SCHEME},
    {.text = "mesk", .rc = MESK_UNIFORM_BAD_SCHEME},
    {.text = "me_k://host", .rc = MESK_UNIFORM_BAD_SCHEME},
    {.text = "mes://host", .rc = MESK_UNIFORM_BAD_SCHEME, .scheme = "mes"},
    {.text = "abcd://host", .rc = MESK_UNIFORM_BAD_SCHEME, .scheme = "abcd"},
    {.text = "meskk://host", .rc = MESK_UNIFORM_BAD_SCHEME, .scheme = "meskk"},
    {.text = "mesk:x", .rc = MESK_UNIFORM_BAD_SLASHES, .scheme = "mesk"},
    {.text = "mesk:/x", .rc = MESK_UNIFORM_BAD_SLASHES, .scheme = "mesk", .scheme_slashes = "/"},
    {.text = "mesk:", .rc = MESK_UNIFORM_BAD_HOST, .scheme = "mesk"},
    {.text = "mesk:/", .rc = MESK_UNIFORM_BAD_HOST, .scheme = "mesk", .scheme_slashes = "/"},
    {.text = "mesk://", .rc = MESK_UNIFORM_BAD_HOST, .scheme = "mesk", .scheme_slashes = "//"},
    {.text = "mesk://ho_st",
     .rc = MESK_UNIFORM_BAD_HOST,
     .scheme = "mesk",
     .host = "ho",
     .scheme_slashes = "//"},
    {.text = "mesk://host#x",
     .rc = MESK_UNIFORM_BAD_HOST,
     .scheme = "mesk",
     .host = "host",
     .scheme_slashes = "//"},
    {.text = "mesk://:5/", .rc = MESK_UNIFORM_BAD_HOST, .scheme = "mesk", .scheme_slashes = "//"},
    {.text = "mesk:///x", .rc = MESK_UNIFORM_BAD_HOST, .scheme = "mesk", .scheme_slashes = "//"},
    {.text = "mesk://host:/",
     .rc = MESK_UNIFORM_BAD_PORT,
     .scheme = "mesk",
     .host = "host",
     .scheme_slashes = "//"},
    {.text = "mesk://host:c",
     .rc = MESK_UNIFORM_BAD_PORT,
     .scheme = "mesk",
     .host = "host",
     .scheme_slashes = "//"},
    {.text = "mesk://host:x",
     .rc = MESK_UNIFORM_BAD_PORT,
     .scheme = "mesk",
     .host = "host",
     .scheme_slashes = "//"},
    {.text = "mesk://host:5g",
     .rc = MESK_UNIFORM_BAD_TRANSPORT,
     .scheme = "mesk",
     .host = "host",
     .port = "5",
     .scheme_slashes = "//"},
    {.text = "mesk://h:12sd",
     .rc = MESK_UNIFORM_BAD_TRANSPORT,
     .scheme = "mesk",
     .host = "h",
     .port = "12",
     .transport = "s",
     .scheme_slashes = "//"},
    {.text = "mesk://h:--",
     .rc = MESK_UNIFORM_BAD_TRANSPORT,
     .scheme = "mesk",
     .host = "h",
     .port = "-",
     .scheme_slashes = "//"},
    {.text = "mesk://h:gs",
     .rc = MESK_UNIFORM_BAD_TRANSPORT,
     .scheme = "mesk",
     .host = "h",
     .transport = "g",
     .scheme_slashes = "//"},
    {.text = "mesk://h:5c1",
     .rc = MESK_UNIFORM_BAD_TRANSPORT,
     .scheme = "mesk",
     .host = "h",
     .port = "5",
     .transport = "c",
     .scheme_slashes = "//"},
    {.text = "mesk://host/a<b",
     .rc = MESK_UNIFORM_BAD_RESOURCE,
     .scheme = "mesk",
     .host = "host",
     .resource = "a",
     .scheme_slashes = "//",
     .resource_slash = "/"},
    {.text = "mesk://host/a#b#c",
     .rc = MESK_UNIFORM_BAD_CHANNEL,
     .scheme = "mesk",
     .host = "host",
     .resource = "a",
     .channel = "b",
     .scheme_slashes = "//",
     .resource_slash = "/"},
};

// Bounds check for one part, written so that neither the pointer difference nor the length
// arithmetic can wrap.
bool inside(const mesk_string &part, const char *text, size_t length) {
    // An absent part may carry a null pointer, so its address is not examined.
    if (part.length == 0) return true;
    // The order matters: the first test keeps the difference from being negative before the cast,
    // and the second keeps length - part.length from wrapping. With a length of 12, a part of 3
    // bytes may start at offset 9 at most.
    return part.data >= text && part.length <= length &&
           static_cast<size_t>(part.data - text) <= length - part.length;
}

// Checks that every part lies inside the text and that non-empty parts begin where the
// grammar puts them relative to each other.
void expect_positions(const mesk_uniform &u, const char *text, size_t length) {
    // Raw and derived parts are listed together, because the bounds rule is the same for both. A
    // part added to the record has to be added here as well, or its bounds go unchecked.
    const mesk_string *parts[] = {&u.scheme,         &u.host,    &u.port,         &u.transport,
                                  &u.resource,       &u.channel, &u.whole,        &u.rest,
                                  &u.address,        &u.base,    &u.location,     &u.scheme_slashes,
                                  &u.resource_slash, &u.path,    &u.resource_name};
    // The number printed on failure is the distance from scheme inside the record, in units of
    // mesk_string. It is not the index in the array above.
    for (const mesk_string *part : parts)
        EXPECT_TRUE(inside(*part, text, length)) << "part " << (part - &u.scheme);

    // Addresses are compared as integers: an origin may be null when its part is absent.
    const auto at = [](const mesk_string &part, const char *origin, size_t offset,
                       const char *name) {
        // Positions are checked for non-empty parts alone, so one list of calls serves successful
        // and failed parses alike: parts that were not reached drop out here.
        if (part.length == 0) return;
        // Adding an offset to a null char pointer would be undefined, while adding it to an
        // integer is not.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(part.data),
                  reinterpret_cast<std::uintptr_t>(origin) + offset)
            << name;
    };
    at(u.whole, text, 0, "whole");
    // The scheme, the base and the location share their starting point and differ in where they
    // end.
    at(u.scheme, text, 0, "scheme");
    at(u.base, text, 0, "base");
    at(u.location, text, 0, "location");
    // The 1 steps over the ":" after the scheme, so with "mesk" the slashes start at offset 5.
    at(u.scheme_slashes, text, u.scheme.length + 1, "scheme_slashes");
    at(u.host, text, u.scheme.length + 3, "host");
    // Host, rest and address begin at the same byte. The last two are derived and stay empty on
    // errors, where these checks do nothing.
    at(u.rest, u.host.data, 0, "rest");
    at(u.address, u.host.data, 0, "address");
    // The 1 is the ":" between host and port.
    at(u.port, u.host.data, u.host.length + 1, "port");
    // The port length may be 0, as in "h:g", where the transport sits 2 bytes after the start of
    // the host. In "h:12s" it sits 1 + 1 + 2 = 4 bytes after it.
    at(u.transport, u.host.data, u.host.length + 1 + u.port.length, "transport");
    if (u.parsed) at(u.resource_slash, text, u.base.length, "resource_slash");
    // The resource and the channel are located from the slash rather than from the base, so they
    // can be checked after an error too.
    at(u.resource, u.resource_slash.data, 1, "resource");
    at(u.path, u.resource_slash.data, 0, "path");
    // One byte of the resource is skipped, so "~alice" yields a name that starts at its "a".
    at(u.resource_name, u.resource.data, 1, "resource_name");
    // The two ones are the "/" and the "#". In "/~alice#news" the channel starts 1 + 6 + 1 = 8
    // bytes after the slash.
    at(u.channel, u.resource_slash.data, 1 + u.resource.length + 1, "channel");
}

TEST(Uniform, EveryFieldOfTheRecord) {
    for (const uniform_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        // The parser gets a guarded copy, not the literal, so a read past the end faults here as
        // well.
        const guarded_buffer text(c.text);
        mesk_uniform u;
        std::memset(&u, 0x5a, sizeof u); // the parser must not leave anything of this behind
        EXPECT_EQ(mesk_uniform_parse(&u, text.data(), text.size()), c.rc);
        // The flag must agree with the return code: 1 on success and exactly 0 on every error.
        EXPECT_EQ(u.parsed, c.rc == ok ? 1 : 0);
        // Expected in the error cases too, even where the scheme read was another one, such as
        // "abcd".
        EXPECT_EQ(u.scheme_type, MESK_SCHEME_MESK);
        // Compared as a pointer, because whole must refer to the caller's bytes. This holds for
        // the empty text as well.
        EXPECT_EQ(u.whole.data, text.data());
        EXPECT_EQ(u.whole.length, text.size());
        EXPECT_EQ(view(u.scheme), c.scheme);
        EXPECT_EQ(view(u.host), c.host);
        EXPECT_EQ(view(u.port), c.port);
        EXPECT_EQ(view(u.transport), c.transport);
        EXPECT_EQ(view(u.resource), c.resource);
        EXPECT_EQ(view(u.channel), c.channel);
        // From here on come parts that join several others. For an error row they are expected to
        // be empty, even if the raw parts they consist of were read.
        EXPECT_EQ(view(u.rest), c.rest);
        EXPECT_EQ(view(u.address), c.address);
        EXPECT_EQ(view(u.base), c.base);
        EXPECT_EQ(view(u.location), c.location);
        EXPECT_EQ(view(u.scheme_slashes), c.scheme_slashes);
        EXPECT_EQ(view(u.resource_slash), c.resource_slash);
        EXPECT_EQ(view(u.path), c.path);
        EXPECT_EQ(view(u.resource_name), c.resource_name);
        expect_positions(u, text.data(), text.size());
    }
}

// Every prefix of every case sits right before an inaccessible page: a read past the given
// length faults, and every part must lie inside the prefix.
TEST(Uniform, ReadsNothingPastTheLength) {
    for (const uniform_case &c : cases) {
        // The bound is inclusive, so each text is tried from the empty prefix up to its full
        // length.
        for (size_t n = 0; n <= c.text.size(); ++n) {
            SCOPED_TRACE(testing::PrintToString(std::string(c.text.substr(0, n))));
            // A new buffer is made for each prefix, since the end of the prefix itself has to
            // touch the inaccessible page.
            const guarded_buffer text(c.text.substr(0, n));
            // Left uninitialised, so the position checks below depend on the parser writing every
            // part, on errors too.
            mesk_uniform u;
            const int32_t rc = mesk_uniform_parse(&u, text.data(), text.size());
            // A prefix may be valid or fail in various ways, so only the range is checked: no code
            // is positive and none lies below BAD_SLASHES.
            EXPECT_TRUE(rc <= 0 && rc >= MESK_UNIFORM_BAD_SLASHES) << rc;
            expect_positions(u, text.data(), text.size());
        }
    }
    // The byte after the given length would complete the uniform if it were read.
    const char text[] = "mesk://h";
    mesk_uniform u;
    EXPECT_EQ(mesk_uniform_parse(&u, text, 7), MESK_UNIFORM_BAD_HOST);
}

// The resource set, byte by byte, against its definition: letters, "$" to ";" and six more.
TEST(Uniform, ResourceAndChannelBytes) {
    const std::string_view extra = "_!?=@~";
    // The counter is an int so that it can reach 256 and end the loop, which an 8-bit type could
    // not.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // "#" comes directly before "$" in ASCII and "<" directly after ";", so both fall just
        // outside the range. The search covers the six listed bytes and no terminator, so byte 0
        // is not in the set.
        const bool in_set = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                            (b >= '$' && b <= ';') || extra.find(c) != std::string_view::npos;
        SCOPED_TRACE(b);
        mesk_uniform u;
        // Appending to a std::string and passing its size keeps byte 0 as part of the text.
        const std::string resource = std::string("mesk://h/") + c;
        // "#" is no resource byte, yet it succeeds here: it ends an empty resource and opens an
        // empty channel.
        EXPECT_EQ(mesk_uniform_parse(&u, resource.data(), resource.size()),
                  in_set || c == '#' ? ok : MESK_UNIFORM_BAD_RESOURCE);
        const std::string channel = std::string("mesk://h/#") + c;
        // A second "#" has no such role, so inside a channel it is an error like any other byte
        // outside the set.
        EXPECT_EQ(mesk_uniform_parse(&u, channel.data(), channel.size()),
                  in_set ? ok : MESK_UNIFORM_BAD_CHANNEL);
        const std::string host = std::string("mesk://") + c;
        // The byte stands alone as the host, so ":" and "/" fail as well: they would leave the
        // host empty.
        const bool host_byte = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                               (b >= '0' && b <= '9') || c == '.' || c == '-';
        EXPECT_EQ(mesk_uniform_parse(&u, host.data(), host.size()),
                  host_byte ? ok : MESK_UNIFORM_BAD_HOST);
    }
}

// Uniforms built from random parts split back into those parts, and the derived parts are
// the concatenations they stand for.
TEST(Uniform, RandomUniformsSplitIntoTheirParts) {
    // A fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937_64 rng(7001);
    // Gives a number from 0 to n - 1. The argument must be at least 1, because 0 - 1 would wrap to
    // the largest size_t.
    const auto pick = [&rng](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
    };
    // The length is drawn from 0 to max inclusive, so empty parts turn up as well.
    const auto draw = [&](std::string_view alphabet, size_t max) {
        std::string s(pick(max + 1), ' ');
        for (char &c : s)
            c = alphabet[pick(alphabet.size())];
        return s;
    };
    const std::string_view host_bytes = "abcxyzABZ0189.-";
    // "#" is left out because it would end the resource early. "/" and ":" may stay, as they
    // separate nothing after the first slash.
    const std::string_view resource_bytes = "$%&'()*+,-./0123456789:;aZ_!?=@~";
    for (int round = 0; round < 2000; ++round) {
        std::string scheme = "mesk";
        // Each letter changes case on its own, since the scheme must be accepted in mixed case and
        // handed back as written.
        for (char &c : scheme)
            if (pick(2)) c = static_cast<char>(c - 'a' + 'A');
        // The fixed "h" keeps the host from being empty, which would be an error.
        const std::string host = draw(host_bytes, 4) + "h";
        const bool has_resource = pick(3) != 0;
        const std::string resource = has_resource ? draw(resource_bytes, 6) : "";
        // A channel needs the slash before it: "#" straight after the host gives BAD_HOST.
        const bool has_channel = has_resource && pick(2);
        const std::string channel = has_channel ? draw(resource_bytes, 4) : "";
        std::string port, transport, colon;
        // Values 3 and 4 both reach the default, so about two rounds in five have a port.
        switch (pick(5)) {
        case 0: break;
        case 1: // a bare ":" only ends a uniform
            if (!has_resource) colon = ":";
            break;
        case 2:
            colon = ":";
            transport = "g";
            break;
        default:
            colon = ":";
            // "-" may stand only in the first place, alone or before digits; "--" is an error.
            port = std::string(1, "0123456789-"[pick(11)]) + draw("0123456789", 4);
            // "g" is missing from this choice because it is valid only without a port: "5g" gives
            // BAD_TRANSPORT.
            if (pick(2)) transport = std::string(1, "cds"[pick(3)]);
        }

        // A bare ":" belongs to the text but not to the address, so it is dropped when neither
        // port nor transport follows.
        const std::string address =
            host + (port.empty() && transport.empty() ? "" : colon) + port + transport;
        const std::string base = scheme + "://" + address;
        const std::string location = base + (has_resource ? "/" + resource : "");
        const std::string path =
            has_resource ? "/" + resource + (has_channel ? "#" + channel : "") : "";
        const std::string text = scheme + "://" + host + colon + port + transport + path;
        SCOPED_TRACE(text);

        mesk_uniform u;
        // Stops at the first uniform that is refused, as the comparisons below assume a complete
        // record.
        ASSERT_EQ(mesk_uniform_parse(&u, text.data(), text.size()), ok);
        EXPECT_EQ(view(u.scheme), scheme);
        EXPECT_EQ(view(u.host), host);
        EXPECT_EQ(view(u.port), port);
        EXPECT_EQ(view(u.transport), transport);
        EXPECT_EQ(view(u.resource), resource);
        EXPECT_EQ(view(u.channel), channel);
        EXPECT_EQ(view(u.rest), text.substr(scheme.size() + 3));
        EXPECT_EQ(view(u.address), address);
        EXPECT_EQ(view(u.base), base);
        EXPECT_EQ(view(u.location), location);
        EXPECT_EQ(view(u.path), path);
        EXPECT_EQ(view(u.resource_slash), has_resource ? "/" : "");
        // The size test also guards substr, which throws for a start past the end, as 1 would be
        // for an empty resource.
        EXPECT_EQ(view(u.resource_name), resource.size() > 1 ? resource.substr(1) : "");
        expect_positions(u, text.data(), text.size());
    }
}

} // namespace
