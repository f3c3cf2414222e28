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
    stream_driver(input_file &input, event_sink &sink, const stream_options &options)
        : input_(input), sink_(sink), options_(options), reader_(reader_options_of(options)),
          chunk_(options.chunk), progress_(input.name(), input.size(), options.progress) {}

    stream_totals run() {
        for (;;) {
            // Read straight into the reader's buffer, behind the input it holds.
            char *space = reader_.prepare(chunk_);
            const std::size_t got = input_.read(space, chunk_);
            if (got == 0) {
                reader_.finish();
            } else {
                sniff_.add(std::string_view(space, got));
                reader_.commit(got);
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
                    std::string(" (inside ") + mesk_part_description(reader_.parser().part) +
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

    void event(const mesk::event &e) {
        const mesk_parse_state &p = reader_.parser();
        check_whole_element(e, p);
        const bool opens_packet = !in_packet_;
        if (opens_packet) content_seen_ = false;
        in_packet_ = e.kind != mesk::event_kind::end;
        // The content-length line is shown once, before the first item of the content.
        const bool opens_content = !content_seen_ && e.kind != mesk::event_kind::routing &&
                                   (e.kind != mesk::event_kind::end || p.content_length_found);
        content_seen_ = content_seen_ || opens_content;
        const bool whole = e.part == mesk::piece::whole;
        sink_.on(e, {packets_ + 1, packet_start_, reader_.position(), opens_packet, opens_content,
                     whole || e.part == mesk::piece::first, whole || e.part == mesk::piece::last,
                     p.value_length_found ? p.value_length : e.value.size(), p});
        if (in_packet_) return;
        ++packets_;
        packet_start_ = reader_.position();
    }

    input_file &input_;
    event_sink &sink_;
    const stream_options &options_;
    mesk::stream_reader reader_;
    std::size_t chunk_; // bytes read at a time
    progress progress_;
    line_counter lines_;
    input_sniff sniff_;
    std::uint64_t fed_ = 0;
    std::uint64_t packets_ = 0; // packets read whole
    std::uint64_t packet_start_ = 0;
    bool in_packet_ = false;
    bool content_seen_ = false;
};

} // namespace

stream_totals read_stream(input_file &input, event_sink &sink, const stream_options &options) {
    return stream_driver(input, sink, options).run();
}

} // namespace mesk_tool
