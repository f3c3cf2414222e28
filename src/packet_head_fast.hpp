// A packet's head in one pass, for one scanning level: included by parse_packet.cpp after
// packet_fast.hpp in each level's namespace (no include guard, for that reason).
//
// It serves the head a well-formed packet has at its start: routing modifiers, the
// content-length line, an optional state operation, entity modifiers, each found whole, then
// the method line, which is only looked at. The head's bytes are classified once, block by
// block (`level_index`, scan_blocks.hpp), and each line's name and end are bit searches in
// those masks; a value with an announced length is stepped over by it. Cursor and counters live
// in a local copy of the record that the record steps change as the event calls would; the
// record and the counts are written once, at the end. Anything else (a record inside a head,
// raw or unterminated input, a line cut by the buffer's end, a fault, arrays too small, a
// packet without routing modifiers or without content) is left to the element-by-element
// head reader, which starts from the unchanged record: this returns 0 then.

// The lines of a packet's head: the "\n" of up to 256 bytes from the head's start, found at
// once, block after block, so that no block waits for the line before it; a line's end is then
// a funnel shift of two mask words and a bit search, without a branch on where the line
// crosses from one block into the next. A name's end is searched from its start, with one
// vector where the buffer holds it. Positions only go forward; a line end past the 256 bytes
// takes the next 256 from there.
class level_index {
  public:
    MESK_LEVEL level_index(const char *data, uint64_t length, uint64_t at) noexcept
        : data_(data), length_(length) {
        load(at);
    }

    // The first "\n" at or after `from`, else the buffer's length.
    MESK_LEVEL [[nodiscard, gnu::always_inline]] uint64_t newline_from(uint64_t from) noexcept {
        uint64_t offset = from - base_;
        if (offset >= reach_) [[unlikely]]
            return far_newline(from);
        const unsigned word = static_cast<unsigned>(offset >> 6), shift = offset & 63;
        const uint64_t bits = newline_[word] >> shift | (newline_[word + 1] << (63 - shift)) << 1;
        if (bits == 0) [[unlikely]]
            return far_newline(from);
        offset += static_cast<unsigned>(__builtin_ctzll(bits));
        if (offset >= reach_) [[unlikely]]
            return far_newline(from);
        return base_ + offset;
    }

    // The first byte at or after `from` that is no name character, else the buffer's length;
    // `long_name` for a method.
    template <bool long_name>
    MESK_LEVEL [[nodiscard, gnu::always_inline]] uint64_t
    name_end_from(uint64_t from) const noexcept {
        constexpr unsigned reach =
            long_name ? level_blocks::long_name_reach : level_blocks::name_reach;
        if (from <= length_ && length_ - from >= reach) [[likely]] {
            const uint64_t bits = long_name ? level_blocks::long_non_names(data_ + from)
                                            : level_blocks::non_names(data_ + from);
            if (bits != 0) [[likely]]
                return from + static_cast<unsigned>(__builtin_ctzll(bits));
        }
        return mesk::name_end(data_, from, length_);
    }

  private:
    static constexpr unsigned blocks = 4;

    // A line end the funnel does not reach: further on than the next word, or past the bytes
    // searched.
    MESK_LEVEL [[gnu::noinline]] uint64_t far_newline(uint64_t from) noexcept {
        for (;;) {
            if (from >= length_) return length_;
            if (from - base_ >= reach_) load(from);
            for (uint64_t offset = from - base_; offset < reach_;) {
                const uint64_t bits = newline_[offset >> 6] >> (offset & 63);
                if (bits != 0) {
                    offset += static_cast<unsigned>(__builtin_ctzll(bits));
                    return offset < reach_ ? base_ + offset : length_;
                }
                offset = (offset | 63) + 1;
            }
            if (base_ + reach_ >= length_) return length_;
            from = base_ + reach_;
        }
    }

    // Finds the "\n" of up to 256 bytes from `at`.
    MESK_LEVEL [[gnu::always_inline]] void load(uint64_t at) noexcept {
        base_ = at;
        const uint64_t left = length_ - at;
        reach_ = left < 64 * blocks ? left : 64 * blocks;
        for (unsigned b = 0; b < blocks; ++b) {
            const uint64_t start = 64 * b;
            newline_[b] = left >= start + 64 ? level_blocks::newlines(data_ + at + start)
                          : left > start
                              ? mesk::scan::newline_bits(data_ + at + start,
                                                         static_cast<unsigned>(left - start))
                              : 0;
        }
        newline_[blocks] = 0;
    }

    const char *data_;
    uint64_t length_;
    uint64_t base_ = 0, reach_ = 0;
    uint64_t newline_[blocks + 1];
};

// A modifier line whose glyph stands at `m.at`, found from the head's masks: the name, then
// the value up to its "\n" or, in the entity header, by its announced length. False, with
// nothing changed, where the line is cut by the buffer's end or is not of the plain form.
MESK_LEVEL [[gnu::always_inline]] inline bool head_modifier(const char *data, uint64_t length,
                                                            level_index &lines, bool entity,
                                                            modifier_line &m) noexcept {
    m.name_stop = lines.name_end_from<false>(m.at + 1);
    if (m.name_stop >= length || m.name_stop == m.at + 1) return false;
    m.value_start = m.name_stop + 1;
    m.length = 0;
    m.counted = false;
    if (data[m.name_stop] == '\t') {
        m.value_stop = lines.newline_from(m.value_start);
        return m.value_stop < length;
    }
    if (!entity || data[m.name_stop] != ' ') return false;
    mesk::input in{data, length, m.value_start};
    if (in.at_end() || !is_digit(in.byte())) return false;
    if (in.read_decimal(m.length) != mesk::decimal_read::done || in.byte() != '\t') return false;
    m.value_start = in.cursor + 1;
    if (m.length > length - m.value_start) return false;
    m.value_stop = m.value_start + m.length;
    m.counted = true;
    return true;
}

// Sets `head` and returns MESK_PARSE_HEAD_DONE when the whole head lies in the buffer; else
// returns 0, having changed neither the record nor the head's counts.
MESK_LEVEL [[gnu::noinline]] int32_t whole_head(mesk_parse_state &state,
                                                mesk_packet_head &head) noexcept {
    namespace steps = mesk::packet;
    // A packet's start: after the previous packet, or a record fresh from its init.
    const bool fresh = state.part == MESK_PART_ROUTING_HEADER && state.routing_length == 0 &&
                       state.content_parsed == 0 && state.content_length_found == 0 &&
                       state.value_length == 0 && state.value_parsed == 0 &&
                       state.value_length_found == 0;
    if ((state.part != MESK_PART_NEW_PACKET && !fresh) ||
        (state.flags & (MESK_PARSE_RAW_CONTENT | MESK_PARSE_UNTERMINATED)) != 0)
        return 0;
    const char *const data = state.buffer.data;
    const uint64_t length = state.buffer.length;
    uint64_t cursor = state.cursor;
    if (cursor >= length || !is_glyph(data[cursor])) return 0;

    // The record as the event calls leave it after the last element read so far.
    mesk_parse_state s = state;
    if (state.part == MESK_PART_NEW_PACKET) steps::begin_packet(s);
    level_index lines(data, length, cursor);
    uint64_t element_start = cursor; // where the call that read the last element began
    int32_t part = MESK_PART_ROUTING_HEADER;
    modifier_line m{};

    // Routing modifiers: the first at the packet's start, each next after the "\n" of the one
    // before; a line without a glyph is the content-length line.
    size_t routing = 0;
    uint64_t at = cursor;
    for (;;) {
        m.at = at;
        if (routing == head.routing_size || !head_modifier(data, length, lines, false, m)) return 0;
        head.routing[routing++] = {
            {static_cast<size_t>(m.name_stop - at - 1), data + at + 1},
            {static_cast<size_t>(m.value_stop - m.value_start), data + m.value_start},
            MESK_LENGTH_OMITTED,
            data[at]};
        modifier_read(s, m);
        steps::routing_modifier(s, m.value_stop - element_start);
        cursor = m.value_stop; // on the line's "\n"
        at = cursor + 1;
        if (at >= length) return 0;
        if (!is_glyph(data[at])) break;
        element_start = cursor;
    }

    // The content-length line: digits, or empty. Without a glyph behind it, the method line
    // follows and the call that reads the length line goes past the head.
    uint64_t content_length = 0;
    const bool digits = is_digit(data[at]);
    if (digits) {
        mesk::input in{data, length, at};
        if (in.read_decimal(content_length) != mesk::decimal_read::done || in.byte() != '\n')
            return 0;
        at = in.cursor;
    } else if (data[at] != '\n') {
        return 0; // no content: the terminator line
    }
    ++at;
    if (at >= length) return 0;
    uint64_t method_at = at;
    char stateop = 0;
    size_t entity = 0;
    if (is_glyph(data[at])) {
        if (digits) steps::content_length_line(s, content_length);
        element_start = at;
        part = MESK_PART_ENTITY_HEADER;
        if (length - at < 2) return 0;
        if (data[at + 1] == '\n') {
            // The first line of the content is a state operation: one glyph alone.
            stateop = data[at];
            if (stateop != '=' && stateop != '?') return 0;
            steps::state_operation(s);
            cursor = at + 1;
            at = cursor + 1;
        }
        // Entity modifiers, each from the "\n" that ends the line before it (the first one
        // directly after the content-length line, unless a state operation stood there).
        bool first = stateop == 0;
        for (;;) {
            if (!first) {
                if (at >= length) return 0;
                if (!is_glyph(data[at])) break;
                element_start = cursor;
            }
            m.at = at;
            if (entity == head.entity_size || !head_modifier(data, length, lines, true, m))
                return 0;
            head.entity[entity++] = {
                {static_cast<size_t>(m.name_stop - at - 1), data + at + 1},
                {static_cast<size_t>(m.value_stop - m.value_start), data + m.value_start},
                m.counted ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED,
                data[at]};
            modifier_read(s, m);
            steps::content_read(s, m.value_stop - element_start);
            cursor = m.value_stop;
            if (cursor >= length || data[cursor] != '\n') return 0;
            at = cursor + 1;
            first = false;
        }
        method_at = at;
    }

    // The method line, looked at: a name ended by "\n" (none means no body; the general reader
    // decides what follows then).
    const uint64_t method_stop = lines.name_end_from<true>(method_at);
    if (method_stop >= length || method_stop == method_at || data[method_stop] != '\n') return 0;

    head.routing_count = routing;
    head.entity_count = entity;
    head.method = {static_cast<size_t>(method_stop - method_at), data + method_at};
    head.content_length = content_length;
    head.content_length_found = digits ? 1 : 0;
    head.stateop = stateop;
    s.cursor = cursor;
    s.element_start = element_start;
    s.part = part;
    state = s;
    return MESK_PARSE_HEAD_DONE;
}
