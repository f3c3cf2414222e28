/*
 * Pulls bytes from a file or from memory, runs them through the parser and passes what it finds to
 * an event handler. The driving loop calls mesk_parse until it needs more input; refill() then
 * moves the unparsed rest to the front of the buffer and reads another chunk behind it. Every
 * other result goes through event(), which adds the packet and content announcements the parser
 * does not give as events of their own. Positions are kept as a buffer-relative cursor plus the
 * stream offset of the buffer's start, so both must change together. Failures leave as exceptions
 * that name the packet and offset.
 */
#include "reader.hpp"

#include <cerrno>
#include <cstring>

namespace mesk_tool {

file_source::file_source(const std::string &path) : name_(path) {
    if (path == "-") {
        file_ = stdin;
        name_ = "<stdin>";
        return;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw io_error("cannot open " + path + ": " + std::strerror(errno));
}

file_source::~file_source() {
    // file_ is not null here, since a constructor that throws never leads to this destructor.
    // Standard input is not ours to close.
    if (file_ != stdin) std::fclose(file_);
}

std::size_t file_source::read(char *buffer, std::size_t length) {
    const std::size_t got = std::fread(buffer, 1, length, file_);
    // Bytes that arrived before a failure are handed over first; the stream's error flag stays
    // set, so a later call that gets nothing reports it.
    if (got == 0 && std::ferror(file_))
        throw io_error("cannot read " + name_ + ": " + std::strerror(errno));
    return got;
}

std::size_t memory_source::read(char *buffer, std::size_t length) {
    // Hands out the front of the view and drops it, so that successive calls walk through the
    // bytes and an exhausted source gives 0.
    const std::size_t n = length < bytes_.size() ? length : bytes_.size();
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

namespace {

const char *part_name(std::int32_t part) {
    switch (part) {
    case MESK_PART_ROUTING_HEADER: return "the routing header";
    case MESK_PART_LENGTH_LINE: return "the content-length line";
    case MESK_PART_ENTITY_HEADER: return "the entity header";
    case MESK_PART_METHOD_LINE: return "the method line or the body";
    case MESK_PART_BODY: return "the body";
    case MESK_PART_TERMINATOR: return "the terminator line";
    default: return "the packet";
    }
}

class stream_reader {
  public:
    stream_reader(byte_source &source, packet_events &events, const reader_options &options)
        : source_(source), events_(events), options_(options), buffer_(options.chunk) {
        mesk_parse_state_init(&state_, options.flags);
        // The buffer has its full size but holds no input yet, so run() begins by asking refill()
        // for the first chunk.
        mesk_parse_buffer_set(&state_, buffer_.data(), 0);
    }

    stream_totals run() {
        for (;;) {
            char oper = 0;
            mesk_string name{0, nullptr};
            mesk_string value{0, nullptr};
            const mesk_parse_rc rc = mesk_parse(&state_, &oper, &name, &value);
            if (rc == MESK_PARSE_NEED_MORE) {
                // packet_number_ is that of the packet being read, counted from 1, so one less
                // have been completed.
                if (!refill()) return {packet_number_ - 1, offset()};
                continue;
            }
            if (rc < 0) fail(rc, mesk_parse_rc_reason(rc));
            event(rc, oper, name, value);
        }
    }

  private:
    std::uint64_t offset() const { return base_ + state_.cursor; }

    [[noreturn]] void fail(int rc, const std::string &reason) { fail_at(offset(), rc, reason); }

    [[noreturn]] void fail_at(std::uint64_t at, int rc, const std::string &reason) {
        throw input_error(options_.name + ": packet " + std::to_string(packet_number_) +
                          " at byte " + std::to_string(at) + ": " + mesk_parse_rc_name(rc) + ": " +
                          reason);
    }

    // Joins the unparsed rest with the next chunk; false at a clean end of the stream.
    bool refill() {
        const mesk_string rest = mesk_parse_remaining(&state_);
        // The end is judged one call after the read that returned 0, which gives the parser a last
        // run over the rest. It is clean only if no byte is left over and none has been consumed
        // since the last packet ended.
        if (at_end_) {
            if (rest.length == 0 && offset() == packet_start_) return false;
            // Named at the end of the stream, where the bytes ran out.
            fail_at(base_ + state_.buffer.length, MESK_PARSE_NEED_MORE,
                    std::string("the stream ends inside ") + part_name(state_.part) +
                        " (the packet began at byte " + std::to_string(packet_start_) + ")");
        }
        // The rest is an element cut short; it is named where it begins.
        if (rest.length > options_.max_line) fail(MESK_PARSE_NEED_MORE, too_long());
        // The bytes already parsed leave the buffer: with 65536 held and a rest of 36, base_ grows
        // by 65500. This needs the old buffer length, so it comes before mesk_parse_buffer_set.
        base_ += state_.buffer.length - rest.length;
        // The regions may overlap, hence memmove. It has to come before the resize, which may
        // reallocate and leave rest.data dangling.
        std::memmove(buffer_.data(), rest.data, rest.length);
        if (buffer_.size() < rest.length + options_.chunk)
            buffer_.resize(rest.length + options_.chunk);
        const std::size_t got = source_.read(buffer_.data() + rest.length, options_.chunk);
        if (got == 0) at_end_ = true;
        mesk_parse_buffer_set(&state_, buffer_.data(), rest.length + got);
        // True even when nothing was read; the next call then takes the at_end_ branch.
        return true;
    }

    // Called from the first event of a packet rather than at the end of the one before, so that a
    // stream that simply ends announces no further packet.
    void begin() {
        if (in_packet_) return;
        in_packet_ = true;
        content_reported_ = false;
        body_open_ = false;
        events_.packet_begin(packet_number_, packet_start_);
    }

    void content() {
        if (content_reported_) return;
        content_reported_ = true;
        events_.content(state_.content_length_found != 0, state_.content_length);
    }

    static std::string_view view(const mesk_string &s) {
        // An empty string gives an empty view whatever its data pointer holds.
        return s.length == 0 ? std::string_view() : std::string_view(s.data, s.length);
    }

    // An element read whole (a line, or a body without a content length) longer than
    // max_line is refused however the chunks fell, so the outcome never depends on them.
    void check_whole_element(mesk_parse_rc rc) {
        // refill() sees only elements cut by the end of a chunk. With max_line at 1000 and chunks
        // of 65536, a line of 5000 bytes inside one chunk is caught only here. Elements with an
        // announced length are exempt, as they can pass in pieces.
        const bool whole = rc == MESK_PARSE_ROUTING_MODIFIER ||
                           (rc == MESK_PARSE_ENTITY_MODIFIER && !state_.value_length_found) ||
                           (rc == MESK_PARSE_BODY && !state_.content_length_found);
        if (whole && state_.cursor - state_.element_start > options_.max_line)
            fail_at(base_ + state_.element_start, MESK_PARSE_NEED_MORE, too_long());
    }

    std::string too_long() const {
        return "an element without a length (a line, or a body without a content length) is "
               "longer than " +
               std::to_string(options_.max_line) + " bytes (see --max-line)";
    }

    void event(mesk_parse_rc rc, char oper, const mesk_string &name, const mesk_string &value) {
        // Checked before anything is reported, so the handler never receives an element that is
        // refused.
        check_whole_element(rc);
        begin();
        switch (rc) {
        case MESK_PARSE_ROUTING_MODIFIER: events_.routing(oper, view(name), view(value)); break;
        case MESK_PARSE_STATE_QUESTION:
        case MESK_PARSE_STATE_EQUALS:
            content();
            events_.state(oper);
            break;
        case MESK_PARSE_ENTITY_FIRST:
        case MESK_PARSE_ENTITY_MODIFIER:
            content();
            // A value without a length comes whole: its size is known at once.
            events_.entity_begin(oper, view(name), state_.value_length_found != 0,
                                 state_.value_length_found ? state_.value_length : value.length);
            events_.entity_piece(view(value));
            if (rc == MESK_PARSE_ENTITY_MODIFIER) events_.entity_end();
            break;
        case MESK_PARSE_ENTITY_MORE: events_.entity_piece(view(value)); break;
        case MESK_PARSE_ENTITY_LAST:
            events_.entity_piece(view(value));
            events_.entity_end();
            break;
        case MESK_PARSE_BODY_FIRST:
        case MESK_PARSE_BODY_MORE:
        case MESK_PARSE_BODY_LAST:
        case MESK_PARSE_BODY:
            content();
            // The method comes with the first body event of the packet, from the same call.
            if (name.data != nullptr && !body_open_) events_.method(view(name));
            // Keeps later pieces of the same body from reporting the method again; begin() resets
            // it for the next packet.
            body_open_ = true;
            events_.body_piece(view(value));
            if (rc == MESK_PARSE_BODY_LAST || rc == MESK_PARSE_BODY) events_.body_end();
            break;
        case MESK_PARSE_PACKET_DONE:
            // Covers a packet that ends without content: a written length is still reported, an
            // omitted one is not. Where content came before, content() has already run and does
            // nothing.
            if (state_.content_length_found) content();
            events_.packet_end(offset());
            // The next packet starts right where this one ended. refill() compares against
            // packet_start_ to tell a clean end from a cut packet, so it has to move with every
            // packet done.
            in_packet_ = false;
            ++packet_number_;
            packet_start_ = offset();
            break;
        default: fail(rc, mesk_parse_rc_reason(rc));
        }
    }

    byte_source &source_;
    packet_events &events_;
    // Held by reference, as are the source and the handler, so the caller's objects must outlive
    // the reader.
    const reader_options &options_;
    std::vector<char> buffer_;
    mesk_parse_state state_;
    std::uint64_t base_ = 0; // stream offset of the buffer's first byte
    std::uint64_t packet_number_ = 1;
    std::uint64_t packet_start_ = 0;
    bool at_end_ = false;
    bool in_packet_ = false;
    bool content_reported_ = false;
    bool body_open_ = false;
};

} // namespace

stream_totals read_packets(byte_source &source, packet_events &events,
                           const reader_options &options) {
    return stream_reader(source, events, options).run();
}

} // namespace mesk_tool
