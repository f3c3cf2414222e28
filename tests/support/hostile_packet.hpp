// Pseudo-random packet records for the packet check: mostly well formed, with every rule of
// the check broken now and then (glyphs, names, methods, state operations outside the
// protocol, routing lengths, newlines and terminator lines where no length frames them).
#pragma once

#include "mesk.h"

#include "strings.hpp"

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace mesk_test {

struct hostile_packet {
    std::deque<std::string> bytes; // stable storage for every name, value, method and body
    std::vector<mesk_modifier> routing, entity;
    mesk_packet packet{};
    bool raw = false;
};

class hostile_generator {
  public:
    explicit hostile_generator(std::uint64_t seed) : rng_(seed) {}

    // Fills `out` and assembles it; the content-length flag is mostly left to the assembly.
    void next(hostile_packet &out) {
        out = hostile_packet{};
        for (size_t i = pick(4); i > 0; --i)
            out.routing.push_back(modifier_of(out, true));
        const mesk_length_mode flag =
            pick(4) == 0 ? static_cast<mesk_length_mode>(1 + pick(2)) : MESK_LENGTH_UNDECIDED;
        out.raw = pick(6) == 0;
        if (out.raw) {
            const std::string &content = keep(out, body_bytes());
            mesk_packet_init_raw(&out.packet, out.routing.data(), out.routing.size(),
                                 content.data(), content.size(), flag);
            return;
        }
        for (size_t i = pick(4); i > 0; --i)
            out.entity.push_back(modifier_of(out, false));
        static constexpr char states[] = {'=', '?', ':', 'x', '\n', '\0'};
        const char stateop = pick(3) == 0 ? states[pick(sizeof states)] : 0;
        const std::string &method = keep(out, pick(6) == 0 ? std::string() : name());
        const std::string &body = keep(out, pick(4) == 0 ? std::string() : body_bytes());
        mesk_packet_init(&out.packet, out.routing.data(), out.routing.size(), out.entity.data(),
                         out.entity.size(), method.data(), method.size(), body.data(), body.size(),
                         stateop, flag);
        if (pick(30) == 0) { // only its low byte is written
            out.packet.stateop = 0x100 + '=';
            mesk_packet_length_set(&out.packet);
        }
    }

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  private:
    static const std::string &keep(hostile_packet &out, std::string s) {
        return out.bytes.emplace_back(std::move(s));
    }

    mesk_modifier modifier_of(hostile_packet &out, bool routing) {
        static constexpr char opers[] = "x_\n\t|0";
        const char oper = pick(8) == 0 ? opers[pick(sizeof opers)] : "!+-:=?@"[pick(7)];
        // Routing values are mostly given without their length, as a reader wants them.
        const mesk_length_mode flag =
            routing && pick(4) != 0 ? MESK_LENGTH_OMITTED : static_cast<mesk_length_mode>(pick(3));
        const std::string &n = keep(out, name());
        const std::string &v = keep(out, text());
        return modifier(oper, n, v, flag);
    }

    // A name, now and then empty or holding one byte that is no name character.
    std::string name() {
        static constexpr char chars[] =
            "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string s(pick(12) == 0 ? 0 : 1 + pick(8), '_');
        for (char &c : s)
            c = chars[pick(sizeof chars - 1)];
        if (!s.empty() && pick(6) == 0) {
            static constexpr char bad[] = {'\t', ' ', '\n', '\0', '|', '-', '\xff', '\r'};
            s[pick(s.size())] = bad[pick(sizeof bad)];
        }
        return s;
    }

    // Bytes with the protocol's delimiters over-represented, newlines included.
    std::string text() {
        static constexpr size_t sizes[] = {0, 1, 2, 3, 9, 10, 30};
        std::string s(sizes[pick(std::size(sizes))], 'x');
        for (char &c : s) {
            switch (pick(10)) {
            case 0:
            case 1: c = '|'; break;
            case 2:
            case 3: c = '\n'; break;
            case 4: c = static_cast<char>(pick(256)); break;
            case 5: c = '\t'; break;
            default: c = static_cast<char>('a' + pick(26)); break;
            }
        }
        return s;
    }

    std::string body_bytes() {
        static const char *const edges[] = {"|", "|\n", "|\nx", "x\n|", "a\n|\nb", "\n", "x\n"};
        if (pick(3) == 0) return edges[pick(std::size(edges))];
        std::string s = text();
        if (pick(2) == 0) s += '\n';
        return s;
    }

    std::mt19937_64 rng_;
};

} // namespace mesk_test
