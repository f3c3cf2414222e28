// How a packet travels between relay nodes on the bus: the name of the node it came in on and
// its target, each as a decimal length, a colon and the bytes, then the packet as it came.
// Binary safe; nothing of the packet is read or changed on the way.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

struct bus_frame {
    std::string_view origin, target, packet;
};

inline void append_field(std::string &out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

inline std::string encode(const bus_frame &f) {
    std::string out;
    out.reserve(f.origin.size() + f.target.size() + f.packet.size() + 12);
    append_field(out, f.origin);
    append_field(out, f.target);
    out += f.packet;
    return out;
}

// The length-prefixed field at the start of `in`, which then starts after it.
inline std::optional<std::string_view> take_field(std::string_view &in) {
    std::size_t n = 0;
    const char *const end = in.data() + in.size();
    const auto [colon, ec] = std::from_chars(in.data(), end, n);
    if (ec != std::errc() || colon == in.data() || colon == end || *colon != ':' ||
        std::size_t(end - colon - 1) < n)
        return std::nullopt;
    const std::string_view field(colon + 1, n);
    in = std::string_view(colon + 1 + n, std::size_t(end - colon - 1) - n);
    return field;
}

// The frame in `in` (views into it), or nothing when it is not one.
inline std::optional<bus_frame> decode(std::string_view in) {
    const std::optional<std::string_view> origin = take_field(in);
    if (!origin) return std::nullopt;
    const std::optional<std::string_view> target = take_field(in);
    if (!target) return std::nullopt;
    return bus_frame{*origin, *target, in};
}

} // namespace relay
