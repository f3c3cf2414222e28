// The caller's side of an incremental parser: a byte stream handed over in chunks, each new
// buffer being the unparsed rest of the previous one followed by the next chunk. Every buffer
// ends directly before an inaccessible page, so a read past its end faults at once.
#pragma once

#include "guarded_buffer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mesk_test {

class stream_feeder {
  public:
    // `cuts` are the stream offsets at which one chunk ends and the next begins; offsets of 0,
    // of the stream's size or beyond, and repeats are ignored.
    stream_feeder(std::string_view stream, std::vector<std::size_t> cuts)
        : stream_(stream), window_(stream), guard_(window_.data() + window_.size()) {
        restart(std::move(cuts));
    }

    // Room for streams of up to `capacity` bytes, given later with start().
    explicit stream_feeder(std::size_t capacity)
        : window_(std::string(capacity, '\0')), guard_(window_.data() + window_.size()) {
        restart({});
    }

    // Starts over with another stream of at most the capacity, in chunks of `step` bytes (the
    // last one shorter); allocates nothing.
    void start(std::string_view stream, std::size_t step) {
        stream_ = stream.substr(0, window_.size());
        ends_.clear();
        step_ = step == 0 ? 1 : step;
        chunk_ = fed_ = length_ = 0;
        data_ = nullptr;
    }

    // Starts over with the same stream, cut at other points; the memory is reused.
    void restart(std::vector<std::size_t> cuts) {
        std::sort(cuts.begin(), cuts.end());
        ends_.clear();
        for (std::size_t cut : cuts)
            if (cut > 0 && cut < stream_.size() && (ends_.empty() || ends_.back() != cut))
                ends_.push_back(cut);
        ends_.push_back(stream_.size());
        step_ = 0;
        chunk_ = fed_ = length_ = 0;
        data_ = nullptr;
    }

    // Cuts after every byte.
    static std::vector<std::size_t> every_byte(std::size_t size) {
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; i < size; ++i)
            cuts.push_back(i);
        return cuts;
    }

    // Forms the next buffer from the last `rest` bytes of the current one and the next chunk;
    // false when the stream is used up (the current buffer stays). Anything handed out from
    // the previous buffer must have been copied before.
    bool next(std::size_t rest) {
        if (used_up()) return false;
        rest = std::min(rest, length_);
        const std::size_t begin = fed_;
        fed_ = step_ != 0 ? std::min(fed_ + step_, stream_.size()) : ends_[chunk_];
        ++chunk_;
        const std::size_t added = fed_ - begin;
        char *start = guard_ - rest - added;
        if (rest != 0) std::memmove(start, guard_ - rest, rest);
        if (added != 0) std::memcpy(start + rest, stream_.data() + begin, added);
        data_ = start;
        length_ = rest + added;
        return true;
    }

    const char *data() const { return data_ != nullptr ? data_ : guard_; }
    std::size_t length() const { return length_; }
    // Stream offset of the current buffer's first byte.
    std::size_t offset() const { return fed_ - length_; }
    std::size_t chunks() const {
        return step_ != 0 ? std::max<std::size_t>(1, (stream_.size() + step_ - 1) / step_)
                          : ends_.size();
    }
    // The last chunk has been handed over.
    bool used_up() const { return chunk_ == chunks(); }
    std::size_t size() const { return stream_.size(); }

  private:
    std::string_view stream_;
    std::vector<std::size_t> ends_;
    std::size_t step_ = 0; // chunks of this size instead of `ends_`
    std::size_t chunk_ = 0;
    std::size_t fed_ = 0;
    guarded_buffer window_; // room for the longest buffer: the whole stream
    char *guard_;
    const char *data_ = nullptr;
    std::size_t length_ = 0;
};

} // namespace mesk_test
