/* mesk/output_queue.hpp: the bytes still to send on one connection, for non-blocking writes.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_OUTPUT_QUEUE_HPP
#define MESK_OUTPUT_QUEUE_HPP

#include "builders.hpp"
#include "errors.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace mesk {

/* ==========================================================================================
 * Output queue
 *
 * The bytes still to be sent on one connection, free of I/O: append packets (built or
 * forwarded as they came), hand pending() to a non-blocking write, then report with sent()
 * how many bytes it took. Bytes already sent are dropped once they are at least half the
 * buffer, so each byte is moved a bounded number of times.
 *
 *   queue.append(reader.bytes());
 *   const ssize_t n = ::send(fd, queue.pending().data(), queue.pending().size(), 0);
 *   if (n > 0) queue.sent(static_cast<std::size_t>(n));
 * ========================================================================================== */

class output_queue {
  public:
    void append(std::string_view bytes) {
        compact();
        buffer_.append(bytes);
    }

    // Appends the packet as rendered. On an error nothing is appended (see
    // packet_builder::check()).
    error append(const packet_builder &packet) {
        compact();
        return packet.append_to(buffer_);
    }

    // The bytes not sent yet, oldest first; valid until the next append(), sent() or clear().
    std::string_view pending() const noexcept {
        return std::string_view(buffer_.data() + sent_, buffer_.size() - sent_);
    }

    // Marks the first `count` pending bytes as sent; a count past the end marks them all.
    void sent(std::size_t count) noexcept {
        sent_ += count < size() ? count : size();
        if (sent_ == buffer_.size()) clear();
    }

    // Bytes not sent yet.
    std::size_t size() const noexcept { return buffer_.size() - sent_; }
    bool empty() const noexcept { return size() == 0; }
    // Drops every pending byte.
    void clear() noexcept {
        buffer_.clear();
        sent_ = 0;
    }

  private:
    void compact() {
        if (sent_ != 0 && sent_ * 2 >= buffer_.size()) {
            buffer_.erase(0, sent_);
            sent_ = 0;
        }
    }

    std::string buffer_; // sent bytes, then pending ones
    std::size_t sent_ = 0;
};

} // namespace mesk

#endif /* MESK_OUTPUT_QUEUE_HPP */
