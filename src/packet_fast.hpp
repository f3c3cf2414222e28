// The packet parser's fast paths and its entry, for one scanning level. parse_packet.cpp
// includes this file once per level, inside a namespace of that level which names its scanner
// `level_scan` and defines MESK_LEVEL as the level's target attribute (empty for the
// baseline), so that every function here is built for that level and inlines its scans. No
// include guard, for that reason.
//
// The fast paths serve the calls a well-formed packet makes most, each for an element found
// whole in the buffer. They first find the element with bounded scans, changing nothing; only
// once it is known to be whole and valid do they apply the same steps as the general reader,
// in the same order. Otherwise they hand the call to the general reader, which reads the
// element from its start.

// A modifier line whose glyph stands at `at`, found whole: the name, and the value with its
// announced length (`counted`) or up to its "\n".
struct modifier_line {
    uint64_t at, name_stop, value_start, value_stop, length;
    bool counted;
};

// The fast paths read a line from the masks of the 64 bytes at its start (scan::wide), with no
// branch on the line's length, so they serve lines that begin at least 64 bytes before the
// buffer's end; the general reader takes the few others, and the names that end past the first
// vector (16 bytes at the baseline level), whose length would otherwise take a branch each.

// Asks the processor for the bytes 1 KiB past the line at `at` (about three packets ahead),
// where they lie in the buffer. Each line handler asks once, and a packet's lines span about as
// many cache lines as it has lines, so the requests keep pace with the reading; reading a long
// buffer that is not in the caches otherwise waits on memory. A prefetch reads nothing and
// cannot fault.
inline constexpr uint64_t prefetch_distance = 1024;
[[gnu::always_inline]] inline void prefetch_ahead(const char *data, uint64_t length,
                                                  uint64_t at) noexcept {
    if (length - at > prefetch_distance) __builtin_prefetch(data + at + prefetch_distance);
}

// The name of the modifier whose glyph stands at `m.at`: false when it is empty or does not end
// within the first vector.
MESK_LEVEL [[gnu::always_inline]] inline bool find_name(const char *data, uint64_t length,
                                                        modifier_line &m) noexcept {
    if (length - m.at < mesk::scan::wide) return false;
    const uint64_t stops = level_scan::name_stops(data + m.at) & ~uint64_t{1};
    if (stops == 0) return false;
    m.name_stop = m.at + static_cast<unsigned>(__builtin_ctzll(stops));
    return m.name_stop != m.at + 1;
}

// The value after the "\t" that follows the name (found by find_name), up to its "\n": within
// the 64 bytes from the line start, or by a bounded search behind them. The glyph, the name and
// the "\t" hold no "\n", so the line's first one ends the value.
MESK_LEVEL [[gnu::always_inline]] inline bool find_line_value(const char *data, uint64_t length,
                                                              modifier_line &m) noexcept {
    m.value_start = m.name_stop + 1;
    m.length = 0;
    m.counted = false;
    const uint64_t newlines = level_scan::newlines(data + m.at);
    if (newlines != 0) [[likely]] {
        m.value_stop = m.at + static_cast<unsigned>(__builtin_ctzll(newlines));
        return true;
    }
    m.value_stop = level_scan::find_newline_near(data, m.at + mesk::scan::wide, length);
    return m.value_stop < length;
}

// The end of the method name that begins at `at`, where it ends within the first 32 bytes;
// else `at`, which reads as an empty name.
MESK_LEVEL [[gnu::always_inline]] inline uint64_t find_method(const char *data, uint64_t length,
                                                              uint64_t at) noexcept {
    if (length - at < mesk::scan::wide) return at;
    const uint64_t stops = level_scan::name_stops32(data + at);
    return stops != 0 ? at + static_cast<unsigned>(__builtin_ctzll(stops)) : at;
}

// A modifier without a value length, as in the routing header.
MESK_LEVEL [[gnu::always_inline]] inline bool find_modifier(const char *data, uint64_t length,
                                                            modifier_line &m) noexcept {
    return find_name(data, length, m) && data[m.name_stop] == '\t' &&
           find_line_value(data, length, m);
}

// An entity modifier, with a value length whose value lies in the buffer, or without one.
MESK_LEVEL [[gnu::always_inline]] inline bool
find_entity_modifier(const char *data, uint64_t length, modifier_line &m) noexcept {
    if (!find_name(data, length, m)) return false;
    if (data[m.name_stop] == '\t') return find_line_value(data, length, m);
    if (data[m.name_stop] != ' ') return false;
    mesk::input in{data, length, m.name_stop + 1};
    if (in.at_end() || !is_digit(in.byte())) return false;
    if (in.read_decimal(m.length) != mesk::decimal_read::done || in.byte() != '\t') return false;
    m.value_start = in.cursor + 1;
    if (m.length > length - m.value_start) return false;
    m.value_stop = m.value_start + m.length;
    m.counted = true;
    return true;
}

// The record's changes for a modifier line read whole, its value handed out in one piece.
MESK_LEVEL [[gnu::always_inline]] inline void modifier_read(mesk_parse_state &s,
                                                            const modifier_line &m) noexcept {
    mesk::packet::clear_value(s);
    if (m.counted) {
        mesk::packet::announce_value(s, m.length);
        mesk::packet::value_piece(s, m.length);
    }
}

// The record's changes for a modifier line read whole, the cursor left where the general
// reader leaves it, after the value.
MESK_LEVEL [[gnu::always_inline]] inline void modifier_taken(mesk_parse_state &s,
                                                             const modifier_line &m) noexcept {
    modifier_read(s, m);
    s.cursor = m.value_stop;
}

// The modifier a line read whole stands for, its value whole (the head call's arrays).
MESK_LEVEL [[gnu::always_inline]] inline mesk_modifier modifier_of(const char *data,
                                                                   const modifier_line &m) noexcept {
    return {{static_cast<size_t>(m.name_stop - m.at - 1), data + m.at + 1},
            {static_cast<size_t>(m.value_stop - m.value_start), data + m.value_start},
            m.counted ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED,
            data[m.at]};
}

// The outputs of a modifier event, its value whole. Written after the record: a byte stored
// through `oper` may alias the record, which would make the compiler load its fields again.
// Each output is stored from registers: taken from modifier_of(), the compiler builds the
// modifier on the stack and reads it back in 16-byte pieces from 8-byte stores, which stalls.
MESK_LEVEL [[gnu::always_inline]] inline void hand_out_modifier(const char *data, char *oper,
                                                                mesk_string *name,
                                                                mesk_string *value,
                                                                const modifier_line &m) noexcept {
    *name = {static_cast<size_t>(m.name_stop - m.at - 1), data + m.at + 1};
    *value = {static_cast<size_t>(m.value_stop - m.value_start), data + m.value_start};
    *oper = data[m.at];
}

// The record's changes for a counted body of `body_length` bytes at `at` handed out whole, as
// the general reader makes them once the method line (if any) was read.
MESK_LEVEL [[gnu::always_inline]] inline void counted_body_taken(mesk_parse_state &s, uint64_t at,
                                                                 uint64_t body_length) noexcept {
    mesk::packet::start_counted_body(s, body_length);
    mesk::packet::body_piece(s, body_length);
    s.cursor = at + body_length;
    s.element_start = at + body_length;
    s.part = MESK_PART_TERMINATOR;
}

// The content-length line and the first entity modifier behind it, both whole; under raw
// content, the length line and the whole content behind it as the body. Entered from
// fast_routing once per packet, with the cursor on the "\n" of the last routing modifier and a
// byte that is no glyph behind it; a call of its own, so that the routing lines keep few
// registers.
MESK_LEVEL [[gnu::noinline]] mesk_parse_rc
fast_length_line(mesk_parse_state &s, char *oper, mesk_string *name, mesk_string *value) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const uint64_t at = s.cursor + 1;
    if (!is_digit(data[at])) return read_general(s, oper, name, value);
    mesk::input in{data, length, at};
    uint64_t content_length = 0;
    if (in.read_decimal(content_length) != mesk::decimal_read::done || in.byte() != '\n')
        return read_general(s, oper, name, value);
    const uint64_t line = in.cursor + 1;
    if (s.flags & MESK_PARSE_RAW_CONTENT) {
        if (line >= length || s.value_length_found || s.value_parsed != 0)
            return read_general(s, oper, name, value);
        uint64_t body_length;
        if (!mesk::packet::counted_body_length(content_length, s.content_parsed, true,
                                               body_length) ||
            body_length > length - line)
            return read_general(s, oper, name, value);
        mesk::packet::content_length_line(s, content_length);
        counted_body_taken(s, line, body_length);
        *value = {static_cast<size_t>(body_length), data + line};
        return MESK_PARSE_BODY;
    }
    // Only the first line of the content may be a state operation: a glyph alone.
    if (length - line < 2 || !is_glyph(data[line]) || data[line + 1] == '\n' ||
        s.value_parsed < s.value_length || s.content_parsed != 0)
        return read_general(s, oper, name, value);
    modifier_line m{};
    m.at = line;
    if (!find_entity_modifier(data, length, m)) return read_general(s, oper, name, value);
    mesk::packet::content_length_line(s, content_length);
    modifier_taken(s, m);
    mesk::packet::content_read(s, m.value_stop - line);
    s.element_start = line;
    s.part = MESK_PART_ENTITY_HEADER;
    hand_out_modifier(data, oper, name, value, m);
    return MESK_PARSE_ENTITY_MODIFIER;
}

// A routing modifier: the first of a packet, or one after the "\n" of the previous one (a
// record at the start of its routing header with nothing read, as after its init, goes to the
// general reader).
template <bool first>
MESK_LEVEL [[gnu::noinline]] mesk_parse_rc
fast_routing(mesk_parse_state &s, char *oper, mesk_string *name, mesk_string *value) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const uint64_t start = s.cursor;
    uint64_t at = start;
    if constexpr (!first) {
        if (s.routing_length == 0 || data[start] != '\n') return read_general(s, oper, name, value);
        ++at;
    }
    // The line's 64 bytes lie in the buffer (the general reader takes lines nearer its end), the
    // test that find_name makes, which the compiler then drops.
    if (length - at < mesk::scan::wide) return read_general(s, oper, name, value);
    prefetch_ahead(data, length, at);
    if (!is_glyph(data[at])) {
        if constexpr (!first) return fast_length_line(s, oper, name, value);
        return read_general(s, oper, name, value);
    }
    modifier_line m{};
    m.at = at;
    if (!find_modifier(data, length, m)) return read_general(s, oper, name, value);
    if constexpr (first) {
        mesk::packet::begin_packet(s);
        s.part = MESK_PART_ROUTING_HEADER;
    }
    modifier_taken(s, m);
    mesk::packet::routing_modifier(s, m.value_stop - start);
    hand_out_modifier(data, oper, name, value, m);
    return MESK_PARSE_ROUTING_MODIFIER;
}

// The method line and a counted body found whole behind it. Entered from fast_entity, with the
// cursor on the "\n" that ends the entity header and a byte that is no glyph behind it.
MESK_LEVEL [[gnu::noinline]] mesk_parse_rc
fast_method(mesk_parse_state &s, char *oper, mesk_string *name, mesk_string *value) noexcept {
    if (!s.content_length_found || (s.flags & MESK_PARSE_RAW_CONTENT))
        return read_general(s, oper, name, value);
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const uint64_t start = s.cursor;
    const uint64_t at = start + 1;
    const uint64_t name_stop = find_method(data, length, at);
    if (name_stop == at || data[name_stop] != '\n') return read_general(s, oper, name, value);
    const uint64_t body = name_stop + 1;
    // The "\n" before the method line and the line with its "\n" are content.
    uint64_t body_length;
    if (!mesk::packet::counted_body_length(s.content_length, s.content_parsed + (body - start),
                                           false, body_length) ||
        body_length > length - body)
        return read_general(s, oper, name, value);
    mesk::packet::content_read(s, body - start);
    mesk::packet::clear_value(s);
    counted_body_taken(s, body, body_length);
    *name = {static_cast<size_t>(name_stop - at), data + at};
    *value = {static_cast<size_t>(body_length), data + body};
    return MESK_PARSE_BODY;
}

// An entity modifier after the first line of the content, with or without a value length; or,
// where the line holds no glyph, the method line and the body.
MESK_LEVEL [[gnu::noinline]] mesk_parse_rc
fast_entity(mesk_parse_state &s, char *oper, mesk_string *name, mesk_string *value) noexcept {
    if (s.value_parsed < s.value_length || s.content_parsed == 0)
        return read_general(s, oper, name, value);
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const uint64_t start = s.cursor;
    if (data[start] != '\n') return read_general(s, oper, name, value);
    const uint64_t at = start + 1;
    // The line's 64 bytes lie in the buffer (the general reader takes lines nearer its end), the
    // test that find_name makes, which the compiler then drops.
    if (length - at < mesk::scan::wide) return read_general(s, oper, name, value);
    prefetch_ahead(data, length, at);
    if (!is_glyph(data[at])) return fast_method(s, oper, name, value);
    modifier_line m{};
    m.at = at;
    if (!find_entity_modifier(data, length, m)) return read_general(s, oper, name, value);
    modifier_taken(s, m);
    mesk::packet::content_read(s, m.value_stop - start);
    hand_out_modifier(data, oper, name, value, m);
    return MESK_PARSE_ENTITY_MODIFIER;
}

// The terminator line, after the "\n" that ends a counted body where one is due.
MESK_LEVEL [[gnu::noinline]] mesk_parse_rc
fast_terminator(mesk_parse_state &s, char *oper, mesk_string *name, mesk_string *value) noexcept {
    const char *const data = s.buffer.data;
    const uint64_t length = s.buffer.length;
    const bool newline = mesk::packet::body_newline_due(s, (s.flags & MESK_PARSE_RAW_CONTENT) != 0);
    uint64_t at = s.cursor;
    if (newline && data[at++] != '\n') return read_general(s, oper, name, value);
    if (length - at < 2 || data[at] != '|' || data[at + 1] != '\n')
        return read_general(s, oper, name, value);
    if (newline) mesk::packet::body_newline(s, true);
    s.cursor = at + 2;
    s.element_start = at + 2;
    s.part = MESK_PART_NEW_PACKET;
    return MESK_PARSE_PACKET_DONE;
}

// One handler per part at this level, from MESK_PART_NEW_PACKET on; the entry checks come
// first (parse_packet.cpp).
constexpr mesk::packet::parse_function handlers[] = {
    fast_routing<true>, fast_routing<false>, read_general,   fast_entity,
    read_general,       read_general,        fast_terminator};
