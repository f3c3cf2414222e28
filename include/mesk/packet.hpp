/* mesk/packet.hpp: the records of a packet, its modifiers, and the items of list and
 * dictionary values.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_PACKET_HPP
#define MESK_PACKET_HPP

#include "common.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesk {

/* ==========================================================================================
 * Packet records
 * ========================================================================================== */

// Whether a length prefix is written; undecided lets the assembly decide (a modifier's
// undecided flag counts as required, as in the C API).
enum class length_mode : std::int32_t {
    undecided = MESK_LENGTH_UNDECIDED,
    required = MESK_LENGTH_REQUIRED,
    omitted = MESK_LENGTH_OMITTED
};

namespace detail {

inline mesk_length_mode c_mode(length_mode mode) noexcept {
    return static_cast<mesk_length_mode>(mode);
}

inline length_mode written_mode(bool written) noexcept {
    return written ? length_mode::required : length_mode::omitted;
}

} // namespace detail

// A modifier as a builder or a packet keeps it: its own copies of name and value. In a packet
// read from a stream, `flag` is required when a value length was written, else omitted.
struct modifier {
    char oper = ':';
    std::string name;
    std::string value;
    length_mode flag = length_mode::undecided;
};

// A whole packet, as the packet reader yields it and a packet_builder rebuilds it.
MESK_DEPRECATED_ALIAS_BEGIN
struct packet {
    std::vector<modifier> routing;
    char state = 0; // the state operation glyph ("=" or "?"), 0 for none
    std::vector<modifier> entity;
    std::string method;
    std::string body; // the body; read with reader_options::raw_content, the whole content
    bool raw = false; // read with raw_content: `body` is the content, undivided
    // Whether the content-length line was written (omitted also for a packet without
    // content), as mesk_packet.flag; a packet_builder made from the packet writes it so.
    length_mode flag = length_mode::omitted;
    // The number on the content-length line, 0 when none was written (as in mesk_packet, the
    // event and the tool's JSON).
    std::uint64_t content_length = 0;
    // The former name of content_length, kept equal to it by the reader for one release.
    [[deprecated("the number is content_length, whether it was written is flag")]]
    std::uint64_t content_size = 0;
    std::uint64_t offset = 0; // stream offset of the packet's first byte
    std::uint64_t end = 0;    // stream offset just past its terminator line

    // The first routing or entity modifier of that name, or nullptr.
    const modifier *find_routing(std::string_view name) const noexcept {
        return find(routing, name);
    }
    const modifier *find_entity(std::string_view name) const noexcept { return find(entity, name); }
    // The value of the first routing or entity modifier of that name, or nothing.
    std::optional<std::string_view> routing_value(std::string_view name) const noexcept {
        const modifier *m = find_routing(name);
        return m == nullptr ? std::nullopt : std::optional<std::string_view>(m->value);
    }
    std::optional<std::string_view> entity_value(std::string_view name) const noexcept {
        const modifier *m = find_entity(name);
        return m == nullptr ? std::nullopt : std::optional<std::string_view>(m->value);
    }

  private:
    static const modifier *find(const std::vector<modifier> &header,
                                std::string_view name) noexcept {
        for (const modifier &m : header)
            if (m.name == name) return &m;
        return nullptr;
    }
};
MESK_DEPRECATED_ALIAS_END

// One list element, as a view reads it and a list_builder adds it. Its views point into the
// text read.
struct list_element {
    std::string_view type; // empty for none
    std::string_view value;
    bool length_written = false; // the value came with its length
};

// One dictionary entry, as a view reads it and a dict_builder adds it.
struct dict_entry {
    std::string_view key;
    std::string_view type; // the value's type, empty for none
    std::string_view value;
    bool key_length_written = false; // the key came with its length
    bool length_written = false;     // the value came with its length
};

} // namespace mesk

#endif /* MESK_PACKET_HPP */
