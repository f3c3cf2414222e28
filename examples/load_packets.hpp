// The load generator's packets: packet `index` of client `sender` is a function of the seed,
// the sender and the index alone (target, entity modifiers, body), plus its sequence number
// among the sender's packets for that target. So a receiver rebuilds the exact bytes it
// should have got from the identity the packet carries, without anyone keeping a copy.
#pragma once

#include <mesk.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace load {

struct shape {
    std::uint64_t seed = 1;
    std::size_t max_body = 8192;
    long long fixed_body = -1; // every body this long, when not negative
    std::string prefix = "c";  // client i is named prefix + i
    // When above 1, client i is on node i mod cross_nodes and every packet goes to a client
    // on another node (the client count a multiple of it).
    std::size_t cross_nodes = 0;
};

inline std::string client_name(const shape &s, std::size_t i) {
    return s.prefix + std::to_string(i);
}

// splitmix64: small, fast, and the same everywhere.
class random_bits {
  public:
    explicit random_bits(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

  private:
    std::uint64_t state_;
};

inline random_bits bits_for(const shape &s, std::size_t sender, std::size_t index) {
    random_bits mix(s.seed ^ (std::uint64_t(sender) << 40) ^ index);
    return random_bits(mix.next());
}

// Text full of the bytes that frame packets and values, lines ending as a packet would, or
// arbitrary bytes; eight bytes or more from each random draw.
inline std::string content(random_bits &r, std::size_t size) {
    static const char text[8] = {'a', 'b', ' ', '|', '\n', '{', '}', 'x'};
    std::string out(size, '\0');
    switch (r.below(3)) {
    case 0:
        for (std::size_t i = 0; i < size; i += 21) {
            std::uint64_t bits = r.next();
            for (std::size_t j = i; j < size && j < i + 21; ++j, bits >>= 3)
                out[j] = text[bits & 7];
        }
        break;
    case 1:
        for (std::size_t i = 0; i < size; ++i)
            out[i] = "x\n|\n"[i % 4];
        break;
    default:
        for (std::size_t i = 0; i < size; i += 8) {
            const std::uint64_t bits = r.next();
            std::memcpy(&out[i], &bits, size - i < 8 ? size - i : 8);
        }
    }
    return out;
}

struct planned {
    std::size_t target;
};

// The target drawn first from a packet's bits.
inline std::size_t target_of(const shape &s, random_bits &r, std::size_t clients,
                             std::size_t sender) {
    const std::size_t target = r.below(clients);
    if (s.cross_nodes > 1 && target % s.cross_nodes == sender % s.cross_nodes)
        return (target + 1) % clients;
    return target;
}

inline planned plan(const shape &s, std::size_t clients, std::size_t sender, std::size_t index) {
    random_bits r = bits_for(s, sender, index);
    return {target_of(s, r, clients, sender)};
}

// The bytes of packet `index` of `sender`, the `seq`th it sends to its target.
inline std::string render(const shape &s, std::size_t clients, std::size_t sender,
                          std::size_t index, std::uint64_t seq) {
    random_bits r = bits_for(s, sender, index);
    const std::size_t target = target_of(s, r, clients, sender);
    mesk::packet_builder b;
    b.routing(':', "_source", client_name(s, sender))
        .routing(':', "_target", client_name(s, target))
        .entity(':', "_n", std::to_string(index))
        .entity(':', "_seq", std::to_string(seq));
    static const char *const names[] = {"_nick", "_tag_x", "_place"};
    for (std::size_t extra = r.below(3); extra > 0; --extra) {
        // One draw after the other, so every compiler builds the same packets from a seed.
        const char oper = "=:+"[r.below(3)];
        const char *const name = names[r.below(3)];
        const std::size_t size = r.below(40);
        b.entity(oper, name, content(r, size));
    }
    const std::size_t size = s.fixed_body >= 0 ? static_cast<std::size_t>(s.fixed_body)
                             : r.below(10) < 7 ? r.below(257)
                                               : r.below(s.max_body + 1);
    b.method("_message").body(content(r, size));
    if (r.below(4) == 0) b.flag(mesk::length_mode::required);
    std::string out;
    if (const mesk::error e = b.append_to(out)) {
        std::fprintf(stderr, "load packet refused: %s (%s)\n", e.reason(), e.where().c_str());
        std::abort();
    }
    return out;
}

// Who sent a packet, which of its packets it is and its sequence number for this receiver.
struct identity {
    std::size_t sender;
    std::size_t index;
    std::uint64_t seq;
};

inline std::optional<identity> identify(const shape &s, const mesk::packet &p, std::size_t clients,
                                        std::size_t packets) {
    const auto number = [](std::optional<std::string_view> text) -> std::optional<std::uint64_t> {
        std::uint64_t n = 0;
        if (!text || text->empty()) return std::nullopt;
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
        if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
        return n;
    };
    const std::optional<std::string_view> source = p.routing_value("_source");
    if (!source || source->substr(0, s.prefix.size()) != s.prefix) return std::nullopt;
    const std::optional<std::uint64_t> sender = number(source->substr(s.prefix.size()));
    const std::optional<std::uint64_t> index = number(p.entity_value("_n"));
    const std::optional<std::uint64_t> seq = number(p.entity_value("_seq"));
    if (!sender || !index || !seq || *sender >= clients || *index >= packets) return std::nullopt;
    return identity{static_cast<std::size_t>(*sender), static_cast<std::size_t>(*index), *seq};
}

} // namespace load
