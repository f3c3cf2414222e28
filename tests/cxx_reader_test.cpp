// The C++ stream reader: packets assembled and rendered by the C API read back as the same
// events whether the stream is fed whole, cut in two at any byte or byte by byte, with values
// joined or passed through as pieces; its limits trigger exactly at the configured sizes; its
// errors carry code, name and stream offset.
#include "mesk.hpp"

#include "support/random_packet.hpp"
#include "support/stream_feeder.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace mesk_test;

namespace {

struct record {
    mesk::event_kind kind;
    char oper;
    std::string name, value;
    friend bool operator==(const record &a, const record &b) {
        return a.kind == b.kind && a.oper == b.oper && a.name == b.name && a.value == b.value;
    }
};

std::ostream &operator<<(std::ostream &os, const record &r) {
    return os << '{' << static_cast<int>(r.kind) << ' ' << (r.oper ? r.oper : '.') << " \""
              << r.name << "\" " << r.value.size() << " bytes}";
}

// Events with pieces joined; a piece out of order is kept as it came, for the comparison.
struct collector {
    std::vector<record> records;
    bool open = false;

    void add(const mesk::event &e) {
        if (e.part == mesk::piece::more || e.part == mesk::piece::last) {
            if (open && records.back().kind == e.kind && records.back().name == e.name) {
                records.back().value.append(e.value);
            } else {
                records.push_back({e.kind, '!', "stray piece", std::string(e.value)});
            }
        } else {
            records.push_back({e.kind, e.oper, std::string(e.name), std::string(e.value)});
        }
        open = e.part == mesk::piece::first || e.part == mesk::piece::more;
        EXPECT_FALSE(e.part != mesk::piece::whole && e.value.empty()) << "empty piece";
    }
};

struct outcome {
    std::vector<record> records;
    mesk::error status;
    bool pieces_seen = false;
};

// Feeds `stream` in chunks ending at `cuts`, draining events after each, then finishes.
outcome read(std::string_view stream, std::vector<std::size_t> cuts,
             const mesk::reader_options &options) {
    stream_feeder feeder(stream, std::move(cuts));
    mesk::stream_reader reader(options);
    collector c;
    outcome out;
    while (feeder.next(0)) {
        reader.feed(std::string_view(feeder.data(), feeder.length()));
        while (std::optional<mesk::event> e = reader.next()) {
            out.pieces_seen |= e->part != mesk::piece::whole;
            c.add(*e);
        }
    }
    reader.finish();
    // With all input read, finish() itself tells of a stream cut inside a packet.
    const mesk::error at_finish = reader.status();
    while (std::optional<mesk::event> e = reader.next())
        c.add(*e);
    out.records = std::move(c.records);
    out.status = reader.status();
    EXPECT_EQ(at_finish, out.status) << at_finish.name() << " at finish, then " << out.status.name();
    return out;
}

// What reading the packet must give; under raw content the content is the body.
void expect_events(const random_packet &rp, std::string_view wire, bool raw,
                   std::vector<record> &out) {
    using k = mesk::event_kind;
    const auto text = [](const mesk_string &s) { return std::string(view(s)); };
    for (const mesk_modifier &m : rp.routing)
        out.push_back({k::routing, m.oper, text(m.name), text(m.value)});
    const mesk_packet &p = rp.packet;
    if (raw) {
        if (p.content_length != 0)
            out.push_back(
                {k::body, 0, "",
                 std::string(wire.substr(wire.size() - 2 - p.content_length, p.content_length))});
    } else {
        if (rp.stateop != 0) out.push_back({k::state, rp.stateop, "", ""});
        for (const mesk_modifier &m : rp.entity)
            out.push_back({k::entity, m.oper, text(m.name), text(m.value)});
        if (p.method.length != 0) out.push_back({k::body, 0, text(p.method), text(p.body)});
    }
    out.push_back({k::end, 0, "", ""});
}

struct corpus {
    std::string stream;
    std::vector<record> expected;
};

corpus make_corpus(packet_generator &generator, bool raw, std::size_t packets,
                   std::size_t longest) {
    corpus c;
    random_packet rp;
    for (std::size_t i = 0; i < packets; ++i) {
        do {
            generator.next(rp);
        } while ((rp.raw && !raw) || rp.packet.length > longest);
        const std::string wire = rendered(rp.packet);
        expect_events(rp, wire, raw, c.expected);
        c.stream += wire;
    }
    return c;
}

void expect_streaming(const corpus &c, const mesk::reader_options &options) {
    const outcome whole = read(c.stream, {}, options);
    ASSERT_FALSE(whole.status) << whole.status.name() << " at " << whole.status.offset;
    ASSERT_EQ(whole.records, c.expected);
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
        const outcome two = read(c.stream, {cut}, options);
        ASSERT_FALSE(two.status) << "cut at " << cut << ": " << two.status.name();
        ASSERT_EQ(two.records, c.expected) << "cut at " << cut;
    }
    const outcome bytes = read(c.stream, stream_feeder::every_byte(c.stream.size()), options);
    ASSERT_FALSE(bytes.status) << bytes.status.name();
    ASSERT_EQ(bytes.records, c.expected);
}

TEST(CxxStreamReader, SameEventsWholeSplitAndByteByByte) {
    packet_generator generator(20261240);
    for (bool raw : {false, true}) {
        for (bool pieces : {false, true}) {
            for (int round = 0; round < 6; ++round) {
                SCOPED_TRACE(std::string(raw ? "raw " : "") + (pieces ? "pieces " : "joined ") +
                             "round " + std::to_string(round));
                const corpus c = make_corpus(generator, raw, 6, 700);
                mesk::reader_options options;
                options.raw_content = raw;
                options.pieces = pieces;
                expect_streaming(c, options);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(CxxStreamReader, PiecesModePassesLongValuesThrough) {
    const std::string body(5000, 'b'), value(3000, 'v');
    std::string wire;
    ASSERT_FALSE(mesk::packet_builder()
                     .entity(':', "_blob", value)
                     .method("_data")
                     .body(body)
                     .append_to(wire));
    mesk::reader_options options;
    options.pieces = true;
    options.max_value = 100;
    options.max_buffered = 100;
    std::vector<std::size_t> cuts;
    for (std::size_t at = 64; at < wire.size(); at += 64)
        cuts.push_back(at);
    const outcome out = read(wire, cuts, options);
    ASSERT_FALSE(out.status) << out.status.name();
    EXPECT_TRUE(out.pieces_seen);
    const std::vector<record> expected = {{mesk::event_kind::entity, ':', "_blob", value},
                                          {mesk::event_kind::body, 0, "_data", body},
                                          {mesk::event_kind::end, 0, "", ""}};
    EXPECT_EQ(out.records, expected);
    // Joined, the same values pass the value limit.
    options.pieces = false;
    const outcome joined = read(wire, cuts, options);
    EXPECT_EQ(joined.status.code, static_cast<int>(mesk::errc::value_limit));
}

// Reads `wire` fed whole and byte by byte with the given limits; returns the status of both,
// which must agree.
mesk::error status_of(std::string_view wire, std::size_t max_value, std::size_t max_buffered,
                      bool pieces = false) {
    mesk::reader_options options;
    options.max_value = max_value;
    options.max_buffered = max_buffered;
    options.pieces = pieces;
    const mesk::error whole = read(wire, {}, options).status;
    const mesk::error bytes = read(wire, stream_feeder::every_byte(wire.size()), options).status;
    EXPECT_EQ(whole, bytes) << whole.name() << " against " << bytes.name();
    return whole;
}

std::string packet(const mesk::packet_builder &b) {
    std::string out;
    EXPECT_FALSE(b.append_to(out));
    return out;
}

TEST(CxxStreamReader, ValueLimitTriggersExactlyPastTheLimit) {
    constexpr std::size_t limit = 40;
    const mesk::error value_limit = mesk::layer_error(mesk::errc::value_limit);
    using lm = mesk::length_mode;
    // Each shape of value: the stream for a value of n bytes, and where the value begins.
    struct shape {
        const char *what;
        std::string (*wire)(std::size_t n);
        std::size_t value_at;
    };
    const shape shapes[] = {
        {"routing value",
         [](std::size_t n) {
             return packet(mesk::packet_builder().routing(':', "_r", std::string(n, 'r')));
         },
         4},
        {"entity value with its length",
         [](std::size_t n) {
             return packet(
                 mesk::packet_builder().entity(':', "_e", std::string(n, 'e'), lm::required));
         },
         3 + 1 + 3 + 3},
        {"entity value without",
         [](std::size_t n) {
             return packet(mesk::packet_builder()
                               .entity(':', "_e", std::string(n, 'e'), lm::omitted)
                               .flag(lm::omitted));
         },
         1 + 4},
        {"body under a content length",
         [](std::size_t n) {
             return packet(mesk::packet_builder().method("_m").body(std::string(n, 'b')));
         },
         3 + 3},
        {"body without",
         [](std::size_t n) {
             return packet(mesk::packet_builder()
                               .method("_m")
                               .body(std::string(n, 'b'))
                               .flag(lm::omitted));
         },
         1 + 3},
    };
    for (const shape &s : shapes) {
        SCOPED_TRACE(s.what);
        EXPECT_FALSE(status_of(s.wire(limit - 1), limit, 1000));
        EXPECT_FALSE(status_of(s.wire(limit), limit, 1000));
        mesk::error e = status_of(s.wire(limit + 1), limit, 1000);
        EXPECT_EQ(e.source, value_limit.source);
        EXPECT_EQ(e.code, value_limit.code);
        EXPECT_STREQ(e.name(), "MESK_ERRC_VALUE_LIMIT");
        EXPECT_EQ(e.offset, s.value_at) << s.wire(limit + 1).substr(0, s.value_at);
    }
}

// Every element without an announced length, and every length, at `n` bytes: each limit
// refuses it at exactly one byte past the limit, with the same error whether it comes whole,
// byte by byte, or has not ended yet when the byte past the limit comes; and a byte that may
// still end a body without a content length is not counted into it.
TEST(CxxStreamReader, LimitsHoldWhileTheElementArrives) {
    constexpr std::size_t limit = 12;
    struct shape {
        const char *what;
        mesk::errc code;
        std::size_t mesk::reader_options::*option;
        bool raw;
        std::string (*wire)(std::size_t n);
        std::size_t run_at; // where the limited bytes begin, after the "|\n" in front
        // Raw content ends with the "\n" that begins its terminator: `limit` bytes without
        // one are known to be too many.
        std::size_t known_over = limit + 1;
    };
    using o = mesk::reader_options;
    using e = mesk::errc;
    const shape shapes[] = {
        {"routing value", e::value_limit, &o::max_value, false,
         [](std::size_t n) { return ":_r\t" + std::string(n, 'x') + "\n|\n"; }, 4},
        {"entity value", e::value_limit, &o::max_value, false,
         [](std::size_t n) { return "\n:_e\t" + std::string(n, 'x') + "\n|\n"; }, 5},
        {"body with newlines", e::value_limit, &o::max_value, false,
         [](std::size_t n) {
             std::string body(n, 'b');
             for (std::size_t i = 1; i < n; i += 2)
                 body[i] = '\n';
             return "\n_m\n" + body + "\n|\n";
         },
         4},
        {"raw content", e::value_limit, &o::max_value, true,
         [](std::size_t n) { return "\n" + std::string(n - 1, 'c') + "\n|\n"; }, 1, limit},
        {"routing name", e::name_limit, &o::max_name, false,
         [](std::size_t n) { return ":_" + std::string(n - 1, 'n') + "\tv\n|\n"; }, 1},
        {"entity name", e::name_limit, &o::max_name, false,
         [](std::size_t n) { return "\n:_" + std::string(n - 1, 'n') + "\tv\n|\n"; }, 2},
        {"method", e::name_limit, &o::max_name, false,
         [](std::size_t n) { return "\n_" + std::string(n - 1, 'm') + "\n|\n"; }, 1},
        {"content length", e::digits_limit, &o::max_digits, false,
         [](std::size_t n) { return std::string(n - 1, '0') + "3\n_m\n|\n"; }, 0},
        {"value length", e::digits_limit, &o::max_digits, false,
         [](std::size_t n) { return "\n:_e " + std::string(n - 1, '0') + "1\tv\n|\n"; }, 5},
    };
    for (const shape &s : shapes) {
        SCOPED_TRACE(s.what);
        mesk::reader_options options;
        options.raw_content = s.raw;
        options.*s.option = limit;
        const std::string fits = "|\n" + s.wire(limit), over = "|\n" + s.wire(limit + 1);
        const std::size_t run = 2 + s.run_at;
        const mesk::error refused = mesk::layer_error(s.code, run);
        for (const auto &cuts : {std::vector<std::size_t>{}, stream_feeder::every_byte(over.size())}) {
            EXPECT_FALSE(read(fits, cuts, options).status);
            EXPECT_EQ(read(over, cuts, options).status, refused);
        }
        // Unfinished: a run that may still fit waits, the byte that shows it cannot is
        // refused at once.
        mesk::stream_reader reader(options);
        for (std::size_t at = 0; at < run + limit; ++at) {
            reader.feed(fits.substr(at, 1));
            while (reader.next()) {
            }
        }
        EXPECT_FALSE(reader.status()) << reader.status().name();
        mesk::stream_reader one_more(options);
        one_more.feed(over.substr(0, run + s.known_over - 1));
        EXPECT_FALSE(one_more.next() && one_more.next());
        EXPECT_FALSE(one_more.status());
        one_more.feed(over.substr(run + s.known_over - 1, 1));
        EXPECT_FALSE(one_more.next());
        EXPECT_EQ(one_more.status(), refused);
    }
}

// max_buffered refuses the same input with the same code and offset however it is cut: fed
// whole, cut at every byte, in pieces of a few sizes and byte by byte, for every element kind
// around the limit and for max_value below, at and far above it, joined and in pieces.
TEST(CxxStreamReader, BufferLimitIsTheSameHoweverTheInputIsCut) {
    constexpr std::size_t buffered = 40;
    struct shape {
        const char *what;
        bool raw;
        std::string (*wire)(std::size_t n);
    };
    const shape shapes[] = {
        {"routing value", false, [](std::size_t n) { return ":_t\t" + std::string(n, 'a') + "\n\n|\n"; }},
        {"entity value", false, [](std::size_t n) { return "\n:_e\t" + std::string(n, 'x') + "\n|\n"; }},
        {"entity value with its length", false,
         [](std::size_t n) {
             return "\n:_e " + std::to_string(n) + "\t" + std::string(n, 'x') + "\n|\n";
         }},
        {"body without a length", false,
         [](std::size_t n) {
             std::string body(n, 'b');
             for (std::size_t i = 1; i < n; i += 3)
                 body[i] = '\n';
             return "\n_m\n" + body + "\n|\n";
         }},
        {"body under a content length", false,
         [](std::size_t n) {
             return std::to_string(n + 4) + "\n_m\n" + std::string(n, 'b') + "\n|\n";
         }},
        {"raw content", true, [](std::size_t n) { return "\n" + std::string(n, 'c') + "\n|\n"; }},
        {"raw content under a length", true,
         [](std::size_t n) { return std::to_string(n + 1) + "\n" + std::string(n, 'c') + "\n|\n"; }},
        {"routing name", false,
         [](std::size_t n) { return ":_" + std::string(n, 'n') + "\tv\n\n|\n"; }},
        {"method", false, [](std::size_t n) { return "\n_" + std::string(n, 'm') + "\n|\n"; }},
        {"content length", false,
         [](std::size_t n) { return std::string(n, '0') + "7\n_m\nabc\n|\n"; }},
        {"value length", false,
         [](std::size_t n) { return "\n:_e " + std::string(n, '0') + "1\tv\n|\n"; }},
    };
    for (const shape &s : shapes) {
        // Each stream is well formed: without limits it reads cleanly.
        mesk::reader_options unlimited;
        unlimited.raw_content = s.raw;
        unlimited.max_value = unlimited.max_buffered = unlimited.max_name =
            unlimited.max_digits = 1000;
        ASSERT_FALSE(read("|\n" + s.wire(buffered), {}, unlimited).status) << s.what;
        for (std::size_t max_value : {std::size_t{10}, buffered - 2, buffered, buffered + 5,
                                      std::size_t{1000000}}) {
            for (bool pieces : {false, true}) {
                for (std::size_t n = buffered - 8; n <= buffered + 4; ++n) {
                    const std::string wire = "|\n" + s.wire(n);
                    SCOPED_TRACE(std::string(s.what) + " n=" + std::to_string(n) + " max_value=" +
                                 std::to_string(max_value) + (pieces ? " pieces" : ""));
                    mesk::reader_options options;
                    options.raw_content = s.raw;
                    options.pieces = pieces;
                    options.max_value = max_value;
                    options.max_buffered = buffered;
                    options.max_name = options.max_digits = 1000;
                    const mesk::error whole = read(wire, {}, options).status;
                    const mesk::error bytes =
                        read(wire, stream_feeder::every_byte(wire.size()), options).status;
                    ASSERT_EQ(bytes, whole) << bytes.name() << " at " << bytes.offset
                                            << " byte by byte, " << whole.name() << " at "
                                            << whole.offset << " whole";
                    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
                        const mesk::error two = read(wire, {cut}, options).status;
                        ASSERT_EQ(two, whole) << two.name() << " at " << two.offset << " cut at "
                                              << cut;
                    }
                    for (std::size_t step : {3, 7, 16}) {
                        std::vector<std::size_t> cuts;
                        for (std::size_t at = step; at < wire.size(); at += step)
                            cuts.push_back(at);
                        ASSERT_EQ(read(wire, cuts, options).status, whole) << "pieces of " << step;
                    }
                }
            }
        }
    }
    // The case as a peer would send it: a 6,000-byte routing value under a buffer limit of
    // 5,000 and a value limit of a million is refused at the packet's first byte, whole and in
    // 4 KiB pieces.
    mesk::reader_options options;
    options.max_value = 1000000;
    options.max_buffered = 5000;
    const std::string wire = ":_t\t" + std::string(6000, 'a') + "\n\n|\n";
    const mesk::error refused = mesk::layer_error(mesk::errc::buffer_limit, 0);
    EXPECT_EQ(read(wire, {}, options).status, refused);
    EXPECT_EQ(read(wire, {4096}, options).status, refused);
    EXPECT_EQ(read(wire, stream_feeder::every_byte(wire.size()), options).status, refused);
}

// Limits of the largest size leave nothing out, however the input is cut (no room or growth
// computed from them wraps around).
TEST(CxxStreamReader, UnlimitedLimitsReadEverything) {
    const std::string wire = ":_a\tb\n\n:_e\tvalue\n_m\nbody\n|\n" +
                             packet(mesk::packet_builder().entity(':', "_f", "x\ny").method("_m"));
    for (bool pieces : {false, true}) {
        mesk::reader_options options;
        options.max_value = options.max_buffered = options.max_name = options.max_digits =
            ~std::size_t{0};
        options.pieces = pieces;
        const outcome whole = read(wire, {}, options);
        const outcome bytes = read(wire, stream_feeder::every_byte(wire.size()), options);
        EXPECT_FALSE(whole.status) << whole.status.name();
        EXPECT_FALSE(bytes.status) << bytes.status.name();
        EXPECT_EQ(whole.records.size(), 7u);
        EXPECT_EQ(bytes.records, whole.records);
    }
}

// A parse error behind a run that passed its limit comes second, as it comes later in the
// stream; one inside the run, before the limit, comes first.
TEST(CxxStreamReader, LimitsAndParseErrorsInStreamOrder) {
    mesk::reader_options options;
    options.max_name = 4;
    options.max_digits = 3;
    struct ordered {
        std::string wire;
        mesk::error expected;
    };
    const ordered cases[] = {
        {":_abcd x\n", mesk::layer_error(mesk::errc::name_limit, 1)},
        {":_abc x\n", {mesk::error_source::parse, MESK_PARSE_ERR_TAB, 5}},
        {"0003x\n", mesk::layer_error(mesk::errc::digits_limit, 0)},
        {"003x\n", {mesk::error_source::parse, MESK_PARSE_ERR_LENGTH_LINE, 3}},
        {"\n_abcd x", mesk::layer_error(mesk::errc::name_limit, 1)},
    };
    options.max_digits = 30;
    const ordered overflow = {"99999999999999999999999\n",
                              {mesk::error_source::parse, MESK_PARSE_ERR_LENGTH_LINE, 19}};
    for (const ordered &c : cases) {
        SCOPED_TRACE(c.wire);
        mesk::reader_options small = options;
        small.max_digits = 3;
        EXPECT_EQ(read(c.wire, {}, small).status, c.expected);
        EXPECT_EQ(read(c.wire, stream_feeder::every_byte(c.wire.size()), small).status,
                  c.expected);
    }
    // A length that overflows is refused at the digit that overflows, before a digit limit
    // behind it.
    options.max_digits = 21;
    EXPECT_EQ(read(overflow.wire, {}, options).status, overflow.expected);
    EXPECT_EQ(read(overflow.wire, stream_feeder::every_byte(overflow.wire.size()), options).status,
              overflow.expected);
}

// The error a packet reader stops on, fed in chunks ending at `cuts`.
mesk::error packet_status(std::string_view stream, std::vector<std::size_t> cuts,
                          const mesk::reader_options &options) {
    stream_feeder feeder(stream, std::move(cuts));
    mesk::packet_reader reader(options);
    while (feeder.next(0)) {
        reader.feed(std::string_view(feeder.data(), feeder.length()));
        while (reader.next_view()) {
        }
    }
    reader.finish();
    while (reader.next_view()) {
    }
    return reader.status();
}

// Small name and buffer limits together with the others: the first fault in stream order
// stops both readers, whole, cut at every byte and byte by byte. A name that passed max_name
// is refused even when the line goes on to a longer value or a malformed length; the packet
// reader refuses a packet over max_buffered at the packet's first byte, the stream reader at
// the first byte of the element held.
TEST(CxxStreamReader, SmallNameAndBufferLimitsInStreamOrder) {
    using e = mesk::errc;
    struct limited {
        const char *what;
        std::size_t max_name, max_value, max_buffered, max_digits;
        std::string wire;
        mesk::error events, packets;
    };
    const auto layer = [](e code, std::uint64_t at) { return mesk::layer_error(code, at); };
    const std::size_t big = 1000;
    const limited cases[] = {
        {"name passed before a value passes max_value", 4, 10, 68, 20,
         ":_source\tmesk://im.000010000000N0007\n\n|\n", layer(e::name_limit, 1),
         layer(e::name_limit, 1)},
        {"name passed before a malformed value length", 4, big, big, 20,
         "\n:_nick \xb9\tabc\n|\n", layer(e::name_limit, 2), layer(e::name_limit, 2)},
        {"name passed before a length without its tab", 4, big, big, 20, "\n:_nick 12x\n|\n",
         layer(e::name_limit, 2), layer(e::name_limit, 2)},
        {"method passed before a body passes max_value", 4, 5, big, 20,
         "\n_methodx\nbodybodybody\n|\n", layer(e::name_limit, 1), layer(e::name_limit, 1)},
        {"buffer passed before the name", 5, big, 4, 20, ":_abcdef\tvaluevalue\n\n|\n",
         layer(e::buffer_limit, 0), layer(e::buffer_limit, 0)},
        {"name passed before the buffer", 5, big, 8, 20, ":_abcdef\tvaluevalue\n\n|\n",
         layer(e::name_limit, 1), layer(e::name_limit, 1)},
        {"entity line over the buffer after the length line", 256, 1u << 20, 10, 20,
         "\n166\n:_language 21|\tpl\n|\n", layer(e::buffer_limit, 1),
         layer(e::buffer_limit, 0)},
        {"entity line over the buffer in a packet's first call", 256, 1u << 20, 10, 8,
         std::string("\n:_r\tx.\0\0\0\0\0\0\xef\xff\xff\xff\xff\xff\xff\x7f"
                     "e 4\tx\ny\n_m\nhello\n|_m\nhello\n|\n",
                     50),
         layer(e::buffer_limit, 1), layer(e::buffer_limit, 0)},
        {"malformed method line over the buffer after the routing header", 256, 1u << 20, 10,
         20, ":_a\tb\n\nmmmmmmmmmmmm:_e\n|\n", layer(e::buffer_limit, 7),
         layer(e::buffer_limit, 0)},
        {"buffer passed from the packet's start before a content length's digits", 256, big,
         10, 8, ":_a\tb\n000000000000007\n_m\nabcdefg\n|\n", layer(e::digits_limit, 6),
         layer(e::buffer_limit, 0)},
        {"digits passed before the buffer from the packet's start", 256, big, 14, 8,
         ":_a\tb\n000000000000007\n_m\nabcdefg\n|\n", layer(e::digits_limit, 6),
         layer(e::digits_limit, 6)},
        {"terminator line over the buffer after an empty routing header", 256, big, 0, 20,
         "\n|\n", layer(e::buffer_limit, 1), layer(e::buffer_limit, 0)},
        {"state line over the buffer, told by the byte after it", 256, big, 0, 20,
         "\n?\n|\n", layer(e::buffer_limit, 1), layer(e::buffer_limit, 0)},
        // Raw content's announced length is refused once its first byte comes; by then the
        // packet reader holds 13 bytes.
        {"raw content length past max_value as the buffer is passed", 256, big, 12, 20,
         "000000001006\n" + std::string(1006, 'c') + "\n|\n", layer(e::value_limit, 13),
         layer(e::buffer_limit, 0)},
        {"method line over the buffer before a content length too short for it", 256, big, 10,
         8, ":_a\tb\n1\n_jjjjjjjjjjjjjjjjjjjm\nhello\n|\n", layer(e::buffer_limit, 8),
         layer(e::buffer_limit, 0)},
        // The parser needs the byte after the first to find the error at the first: a cut
        // between them holds one byte, past a limit of none.
        {"parse error found a byte past the buffer limit", 256, big, 0, 20, "\xb1\xb1",
         layer(e::buffer_limit, 0), layer(e::buffer_limit, 0)},
        {"parse error found within the buffer limit", 256, big, 1, 20, "\xb1\xb1",
         {mesk::error_source::parse, MESK_PARSE_ERR_END, 0},
         {mesk::error_source::parse, MESK_PARSE_ERR_END, 0}},
    };
    for (const limited &c : cases) {
        SCOPED_TRACE(c.what);
        mesk::reader_options options;
        options.max_name = c.max_name;
        options.max_value = c.max_value;
        options.max_buffered = c.max_buffered;
        options.max_digits = c.max_digits;
        options.raw_content = std::string(c.what).rfind("raw content", 0) == 0; // by name
        std::vector<std::vector<std::size_t>> ways = {{},
                                                      stream_feeder::every_byte(c.wire.size())};
        for (std::size_t cut = 1; cut < c.wire.size(); ++cut)
            ways.push_back({cut});
        for (const std::vector<std::size_t> &cuts : ways) {
            const std::string how =
                cuts.size() == 1 ? "cut at " + std::to_string(cuts[0])
                                 : cuts.empty() ? "whole" : "byte by byte";
            const mesk::error events = read(c.wire, cuts, options).status;
            EXPECT_EQ(events, c.events)
                << how << ": events stop on " << events.name() << " at " << events.offset;
            const mesk::error packets = packet_status(c.wire, cuts, options);
            EXPECT_EQ(packets, c.packets)
                << how << ": packets stop on " << packets.name() << " at " << packets.offset;
        }
    }
}

TEST(CxxStreamReader, BufferLimitTriggersExactlyPastTheLimit) {
    constexpr std::size_t limit = 30;
    // An unfinished routing line held whole: limit bytes are fine, one more is not.
    for (std::size_t held : {limit - 1, limit, limit + 1}) {
        SCOPED_TRACE(held);
        const std::string line = ":_r\t" + std::string(held - 4, 'x');
        mesk::reader_options options;
        options.max_buffered = limit;
        mesk::stream_reader reader(options);
        reader.feed("|\n"); // a packet before it: offsets count from the stream's start
        reader.feed(line);
        EXPECT_EQ(reader.next()->kind, mesk::event_kind::end);
        EXPECT_FALSE(reader.next());
        if (held <= limit) {
            EXPECT_FALSE(reader.status());
            EXPECT_EQ(reader.buffered(), held);
            reader.feed("\n|\n");
            EXPECT_EQ(reader.next()->value, std::string(held - 4, 'x'));
            EXPECT_EQ(reader.next()->kind, mesk::event_kind::end);
            EXPECT_FALSE(reader.next());
            reader.finish();
            EXPECT_FALSE(reader.next());
            EXPECT_FALSE(reader.status());
        } else {
            EXPECT_EQ(reader.status(), mesk::layer_error(mesk::errc::buffer_limit, 2));
            reader.feed("\n|\n");
            EXPECT_FALSE(reader.next()); // stopped until reset
            reader.reset();
            reader.feed("|\n");
            EXPECT_EQ(reader.next()->kind, mesk::event_kind::end);
        }
    }
    // A value being joined is held from its modifier's name on.
    using lm = mesk::length_mode;
    const std::string wire =
        packet(mesk::packet_builder().entity(':', "_e", std::string(20, 'e'), lm::required));
    const std::size_t from_name = wire.find("_e");
    const std::size_t cut = wire.size() - 4; // all but the last value byte and "\n|\n"
    const std::size_t held = cut - from_name;
    for (std::size_t max : {held, held - 1}) {
        for (bool pieces : {false, true}) {
            SCOPED_TRACE(std::to_string(max) + (pieces ? " pieces" : " joined"));
            mesk::reader_options options;
            options.max_buffered = max;
            options.pieces = pieces;
            const mesk::error e = read(wire, {cut}, options).status;
            if (max == held || pieces)
                EXPECT_FALSE(e) << e.name();
            else
                EXPECT_EQ(e, mesk::layer_error(mesk::errc::buffer_limit, from_name));
        }
    }
}

TEST(CxxStreamReader, ErrorsCarryCodeNameAndStreamOffset) {
    struct failing {
        std::string stream;
        mesk::error expected;
        const char *name;
    };
    const failing cases[] = {
        {"|\n:_a\tb\n:_c 3\td\n|\n",
         {mesk::error_source::parse, MESK_PARSE_ERR_TAB, 11},
         "MESK_PARSE_ERR_TAB"},
        {"|\n|\n12x\n",
         {mesk::error_source::parse, MESK_PARSE_ERR_LENGTH_LINE, 6},
         "MESK_PARSE_ERR_LENGTH_LINE"},
        {"|\nxyz", {mesk::error_source::parse, MESK_PARSE_ERR_END, 2}, "MESK_PARSE_ERR_END"},
        {"|\n:_a\tb\n", mesk::layer_error(mesk::errc::truncated, 7), "MESK_ERRC_TRUNCATED"},
        {"|\n\n_m\nbody", mesk::layer_error(mesk::errc::truncated, 3), "MESK_ERRC_TRUNCATED"},
        {"|\n9\n_m\nbody", mesk::layer_error(mesk::errc::truncated, 7), "MESK_ERRC_TRUNCATED"},
    };
    for (const failing &c : cases) {
        SCOPED_TRACE(c.stream);
        for (bool pieces : {false, true}) {
            mesk::reader_options options;
            options.pieces = pieces;
            const mesk::error e =
                read(c.stream, stream_feeder::every_byte(c.stream.size()), options).status;
            EXPECT_EQ(e, c.expected) << e.name() << " at " << e.offset;
            EXPECT_STREQ(e.name(), c.name);
            EXPECT_EQ(read(c.stream, {}, options).status, c.expected);
        }
    }
    // The stream may end between packets.
    EXPECT_FALSE(read("|\n:_a\tb\n|\n", {3}, mesk::reader_options()).status);
    EXPECT_FALSE(read("", {}, mesk::reader_options()).status);
}

TEST(CxxStreamReader, EventOffsetsPointIntoTheStream) {
    const std::string wire = ":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n=\n|\n";
    for (bool by_byte : {false, true}) {
        mesk::stream_reader reader;
        std::vector<std::uint64_t> offsets;
        for (std::size_t i = 0; i < wire.size(); i += by_byte ? 1 : wire.size()) {
            reader.feed(std::string_view(wire).substr(i, by_byte ? 1 : wire.size()));
            while (std::optional<mesk::event> e = reader.next()) {
                offsets.push_back(e->offset);
                EXPECT_EQ(wire.substr(e->offset, e->value.size()), e->value);
            }
        }
        // routing value, entity value, body, end; "=" would be read as a routing glyph.
        EXPECT_EQ(offsets, (std::vector<std::uint64_t>{9, 26, 39, 45}));
        EXPECT_EQ(reader.status().code, MESK_PARSE_ERR_NAME);
    }
}

// What the reader holds from its position on is the stream's own bytes, however the input
// came; the parser's record tells the lengths that events leave out and where an element began.
TEST(CxxStreamReader, HeldInputAndParserRecord) {
    const std::string wire = ":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n:_a\tb";
    for (bool by_byte : {false, true}) {
        mesk::stream_reader reader;
        std::vector<std::uint64_t> lengths; // entity value lengths and content lengths seen
        for (std::size_t i = 0; i < wire.size(); i += by_byte ? 1 : wire.size()) {
            reader.feed(std::string_view(wire).substr(i, by_byte ? 1 : wire.size()));
            const std::size_t fed = by_byte ? i + 1 : wire.size();
            for (;;) {
                const std::uint64_t at = reader.position();
                EXPECT_EQ(reader.held(at), wire.substr(at, fed - at));
                const std::optional<mesk::event> e = reader.next();
                if (!e) break;
                const mesk_parse_state &p = reader.parser();
                if (e->kind == mesk::event_kind::entity && p.value_length_found)
                    lengths.push_back(p.value_length);
                if (e->kind == mesk::event_kind::body && p.content_length_found)
                    lengths.push_back(p.content_length);
            }
        }
        EXPECT_EQ(lengths, (std::vector<std::uint64_t>{3, 28}));
        // The unfinished routing line began where the parser's record says.
        const mesk_parse_state &p = reader.parser();
        EXPECT_EQ(reader.position() - (p.cursor - p.element_start), wire.size() - 5);
        EXPECT_EQ(reader.held(wire.size() - 5), ":_a\tb");
        EXPECT_EQ(reader.held(wire.size() + 1), "");
    }
}

// A copy, or a reader moved elsewhere, goes on where the original stood, on its own buffer,
// also when taken between two events.
TEST(CxxStreamReader, CopiesAndMovesGoOnAlone) {
    const std::string wire = ":_target\troom\n28\n:_nick 3\tbob\n_message\nhello\n|\n:_a\tb\n|\n";
    const std::vector<std::string> expected = {"room", "bob", "hello", "", "b", ""};
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        for (std::size_t taken = 0; taken < 4; ++taken) {
            SCOPED_TRACE(std::to_string(cut) + " " + std::to_string(taken));
            auto original = std::make_unique<mesk::stream_reader>();
            original->feed(std::string_view(wire).substr(0, cut));
            std::vector<std::string> seen;
            while (seen.size() < taken) {
                std::optional<mesk::event> e = original->next();
                if (!e) break;
                seen.push_back(std::string(e->value));
            }
            mesk::stream_reader copy = *original;
            mesk::stream_reader moved = std::move(*original);
            original.reset();
            for (mesk::stream_reader *reader : {&copy, &moved}) {
                std::vector<std::string> all = seen;
                for (std::size_t fed = cut; fed <= wire.size(); ++fed) {
                    while (std::optional<mesk::event> e = reader->next())
                        all.push_back(std::string(e->value));
                    if (fed < wire.size()) reader->feed(std::string_view(wire).substr(fed, 1));
                }
                EXPECT_FALSE(reader->status()) << reader->status().name();
                EXPECT_EQ(all, expected);
            }
        }
    }
}

} // namespace
