// Pseudo-random packets for property tests: the records, and the bytes they point to.
#pragma once

#include "mesk.h"

#include "strings.hpp"

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace mesk_test {

// Draws packets from one seeded engine and keeps each together with the strings its modifiers
// point into. next() empties the record, draws routing modifiers, then either one raw content
// string or entity modifiers, a state operation, a method and a body, and passes them to the
// library's init calls. Strings go through keep() before their addresses are used, so the record
// must outlive its packet, and a copy's modifiers would still point into the original.
struct random_packet {
    std::deque<std::string> bytes; // stable storage for every name, value, method and body
    std::vector<mesk_modifier> routing, entity;
    mesk_packet packet{};
    bool raw = false;
    char stateop = 0;
};

class packet_generator {
  public:
    explicit packet_generator(std::uint64_t seed) : rng_(seed) {}

    // Fills `out` with a fresh packet assembled with an undecided content-length flag.
    void next(random_packet &out) {
        // Destroys the previous packet's strings, so views into them end here.
        out = random_packet{};
        const size_t routing_count = pick(4);
        for (size_t i = 0; i < routing_count; ++i)
            out.routing.push_back(
                modifier(glyph(), keep(out, name()), keep(out, text(false)), MESK_LENGTH_OMITTED));
        // One packet in eight is raw; it returns early with `entity` empty and `stateop` 0.
        out.raw = pick(8) == 0;
        if (out.raw) {
            const std::string &content = keep(out, raw_content());
            mesk_packet_init_raw(&out.packet, out.routing.data(), out.routing.size(),
                                 content.data(), content.size(), MESK_LENGTH_UNDECIDED);
            return;
        }
        const size_t entity_count = pick(5);
        for (size_t i = 0; i < entity_count; ++i) {
            // Half the flags are omitted, a quarter required and a quarter undecided; the last two
            // let the value hold newlines.
            const bool with_length = pick(2) == 0;
            const mesk_length_mode flag =
                with_length ? (pick(2) ? MESK_LENGTH_REQUIRED : MESK_LENGTH_UNDECIDED)
                            : MESK_LENGTH_OMITTED;
            out.entity.push_back(
                modifier(glyph(), keep(out, name()), keep(out, text(with_length)), flag));
        }
        out.stateop = pick(4) == 0 ? (pick(2) ? '=' : '?') : 0;
        const bool has_method = pick(5) != 0;
        // Appending to a deque leaves references to its strings valid, so `method` survives the
        // keep() of `body`. Without a method the body is empty too.
        const std::string &method = keep(out, has_method ? name() : std::string());
        const std::string &body = keep(out, has_method ? body_bytes() : std::string());
        mesk_packet_init(&out.packet, out.routing.data(), out.routing.size(), out.entity.data(),
                         out.entity.size(), method.data(), method.size(), body.data(), body.size(),
                         out.stateop, MESK_LENGTH_UNDECIDED);
    }

    // Both bounds are inclusive, so pick(4) gives 0 to 3; `n` must be at least 1, since 0 - 1
    // wraps to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  private:
    static const std::string &keep(random_packet &out, std::string s) {
        return out.bytes.emplace_back(std::move(s));
    }

    char glyph() { return "!+-:=?@"[pick(7)]; }

    std::string name() {
        static constexpr char chars[] =
            "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string s(1 + pick(10), '_');
        for (char &c : s)
            c = chars[pick(sizeof chars - 1)];
        return s;
    }

    // Bytes with the protocol's delimiters over-represented; "\n" only where a length is written.
    std::string text(bool newlines_allowed) {
        static constexpr size_t sizes[] = {0, 1, 2, 9, 10, 11, 40};
        size_t size = sizes[pick(std::size(sizes))];
        if (pick(20) == 0) size = 200 + pick(3000);
        std::string s(size, 'x');
        for (char &c : s) {
            switch (pick(8)) {
            case 0: c = '|'; break;
            case 1: c = newlines_allowed ? '\n' : ' '; break;
            case 2: c = static_cast<char>('0' + pick(10)); break;
            case 3: c = static_cast<char>(pick(256)); break;
            case 4: c = '\t'; break;
            default: c = static_cast<char>('a' + pick(26)); break;
            }
            // The any-byte case can draw 10, a newline, so this check has to follow the switch.
            if (!newlines_allowed && c == '\n') c = ' ';
        }
        return s;
    }

    std::string body_bytes() {
        switch (pick(6)) {
        case 0: return "|";
        case 1: return "\n|\n";
        case 2: return pick(2) ? "|\nx" : "x\n|";
        default: return text(true);
        }
    }

    std::string raw_content() {
        std::string s = ":_nick\t" + text(false) + "\n_m\n" + text(true);
        // Two contents in three end in an added newline, and one in six starts with a line holding
        // only "|".
        if (pick(3) != 0) s += '\n';
        if (pick(6) == 0) s = "|\n" + s;
        return s;
    }

    // Every draw advances this engine, outside calls of pick() included, so one more draw changes
    // all later packets of a seed.
    std::mt19937_64 rng_;
};

} // namespace mesk_test
