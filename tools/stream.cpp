#include "stream.hpp"

#include "errors.hpp"
#include "position.hpp"
#include "progress.hpp"

#include <mesk.hpp>

#include <limits>
#include <string>
#include <vector>

namespace mesk_tool {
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

mesk::reader_options reader_options_of(const stream_options &options) {
    // Values with a length pass through as pieces; what is held whole is limited here, by
    // max_line, measured on whole elements so that the outcome never depends on the chunks.
    mesk::reader_options o;
    o.max_value = std::numeric_limits<std::size_t>::max();
    o.max_buffered = std::numeric_limits<std::size_t>::max();
    o.max_name = o.max_digits = std::numeric_limits<std::size_t>::max();
    o.raw_content = options.raw;
    o.pieces = true;
    return o;
}

class stream_driver {
  public:
    stream_driver(input_file &input, packet_events &events, const stream_options &options)
        : input_(input), events_(events), options_(options), reader_(reader_options_of(options)),
          chunk_(options.chunk), progress_(input.name(), input.size(), options.progress) {}

    stream_totals run() {
        for (;;) {
            const std::size_t got = input_.read(chunk_.data(), chunk_.size());
            const std::string_view bytes(chunk_.data(), got);
            if (got == 0) {
                reader_.finish();
            } else {
                sniff_.add(bytes);
                reader_.feed(bytes);
                fed_ += got;
            }
            drain();
            if (got == 0) break;
            // An element cut short by the chunk is named where it begins.
            if (reader_.buffered() > options_.max_line) too_long(reader_.position());
            progress_.update(fed_, packets_);
        }
        progress_.clear();
        return {packets_, fed_};
    }

  private:
    void drain() {
        // Lines are counted up to the reader's position before it may drop what lies behind.
        while (const std::optional<mesk::event> e = reader_.next()) {
            event(*e);
            count_lines();
        }
        count_lines();
        const mesk::error &error = reader_.status();
        if (!error) return;
        if (error.source == mesk::error_source::layer &&
            error.code == static_cast<std::int32_t>(mesk::errc::truncated))
            // Named at the end of the stream, where the bytes ran out.
            fail_at(fed_, error,
                    std::string(" (inside ") + part_name(reader_.parser().part) +
                        "; the packet began at byte " + std::to_string(packet_start_) + ")");
        fail_at(error.offset, error);
    }

    void count_lines() {
        const std::uint64_t from = lines_.counted();
        lines_.advance(
            reader_.held(from).substr(0, static_cast<std::size_t>(reader_.position() - from)));
    }

    // The error's name and reason, then `detail`, and what is odd about the input.
    [[noreturn]] void fail_at(std::uint64_t at, const mesk::error &error,
                              const std::string &detail = {}) {
        progress_.clear();
        const line_counter::place place = lines_.at(at, reader_.held(lines_.counted()));
        throw input_error(input_.name() + ": packet " + std::to_string(packets_ + 1) + " at byte " +
                          std::to_string(at) + " (line " + std::to_string(place.line) +
                          ", column " + std::to_string(place.column) + "): " + error.name() + ": " +
                          error.reason() + detail + sniff_.hints(packets_ == 0));
    }

    // An element held whole is longer than --max-line allows; named where it begins.
    [[noreturn]] void too_long(std::uint64_t at) {
        fail_at(at, mesk::layer_error(mesk::errc::buffer_limit),
                " (an element without a length, a line or a body without a content length, is "
                "longer than " +
                    std::to_string(options_.max_line) + " bytes; see --max-line)");
    }

    // An element read whole (a line, or a body without a content length) longer than
    // max_line is refused however the chunks fell.
    void check_whole_element(const mesk::event &e, const mesk_parse_state &p) {
        const bool whole = e.kind == mesk::event_kind::routing ||
                           (e.kind == mesk::event_kind::entity && e.part == mesk::piece::whole &&
                            !p.value_length_found) ||
                           (e.kind == mesk::event_kind::body && e.part == mesk::piece::whole &&
                            !p.content_length_found);
        const std::uint64_t length = p.cursor - p.element_start;
        if (whole && length > options_.max_line) too_long(reader_.position() - length);
    }

    void begin() {
        if (in_packet_) return;
        in_packet_ = true;
        content_reported_ = false;
        body_open_ = false;
        events_.packet_begin(packets_ + 1, packet_start_);
    }

    void content() {
        if (content_reported_) return;
        content_reported_ = true;
        const mesk_parse_state &p = reader_.parser();
        events_.content(p.content_length_found != 0, p.content_length);
    }

    void event(const mesk::event &e) {
        const mesk_parse_state &p = reader_.parser();
        check_whole_element(e, p);
        begin();
        const bool first = e.part == mesk::piece::whole || e.part == mesk::piece::first;
        const bool last = e.part == mesk::piece::whole || e.part == mesk::piece::last;
        switch (e.kind) {
        case mesk::event_kind::routing: events_.routing(e.oper, e.name, e.value); break;
        case mesk::event_kind::state:
            content();
            events_.state(e.oper);
            break;
        case mesk::event_kind::entity:
            if (first) {
                content();
                // A value without a length comes whole: its size is known at once.
                events_.entity_begin(e.oper, e.name, p.value_length_found != 0,
                                     p.value_length_found ? p.value_length : e.value.size());
            }
            events_.entity_piece(e.value);
            if (last) events_.entity_end();
            break;
        case mesk::event_kind::body:
            if (!body_open_) {
                content();
                if (!options_.raw) events_.method(e.name);
                body_open_ = true;
            }
            events_.body_piece(e.value);
            if (last) events_.body_end();
            break;
        case mesk::event_kind::end:
            if (p.content_length_found) content();
            events_.packet_end(reader_.position());
            in_packet_ = false;
            ++packets_;
            packet_start_ = reader_.position();
            break;
        }
    }

    input_file &input_;
    packet_events &events_;
    const stream_options &options_;
    mesk::stream_reader reader_;
    std::vector<char> chunk_;
    progress progress_;
    line_counter lines_;
    input_sniff sniff_;
    std::uint64_t fed_ = 0;
    std::uint64_t packets_ = 0; // packets read whole
    std::uint64_t packet_start_ = 0;
    bool in_packet_ = false;
    bool content_reported_ = false;
    bool body_open_ = false;
};

} // namespace

stream_totals read_stream(input_file &input, packet_events &events, const stream_options &options) {
    return stream_driver(input, events, options).run();
}

} // namespace mesk_tool
