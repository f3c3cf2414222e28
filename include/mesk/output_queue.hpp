/* mesk/output_queue.hpp: the bytes still to send on one connection, for non-blocking writes.
 * A part of the C++ layer; mesk.hpp includes every part. */
#ifndef MESK_OUTPUT_QUEUE_HPP
#define MESK_OUTPUT_QUEUE_HPP

#include "builders.hpp"
#include "errors.hpp"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace mesk {

/* ==========================================================================================
 * Output queue
 *
 * The bytes still to be sent on one connection, free of I/O: append packets (built or
 * forwarded as they came), hand pending() to a non-blocking write, then report with sent()
 * how many bytes it took. Built packets are rendered straight into the queue's storage. Bytes
 * already sent are dropped once they are at least half the buffer, so each byte is moved a
 * bounded number of times.
 *
 *   queue.append(reader.bytes());
 *   const ssize_t n = ::send(fd, queue.pending().data(), queue.pending().size(), 0);
 *   if (n > 0) queue.sent(static_cast<std::size_t>(n));
 * ========================================================================================== */

class output_queue {
  public:
    output_queue() noexcept = default;
    output_queue(const output_queue &other) { append(other.pending()); }
    output_queue(output_queue &&other) noexcept
        : storage_(std::move(other.storage_)), capacity_(other.capacity_), sent_(other.sent_),
          end_(other.end_) {
        other.capacity_ = other.sent_ = other.end_ = 0;
    }
    output_queue &operator=(const output_queue &other) {
        if (this != &other) {
            clear();
            append(other.pending());
        }
        return *this;
    }
    output_queue &operator=(output_queue &&other) noexcept {
        storage_ = std::move(other.storage_);
        capacity_ = other.capacity_;
        sent_ = other.sent_;
        end_ = other.end_;
        other.capacity_ = other.sent_ = other.end_ = 0;
        return *this;
    }
    ~output_queue() = default;

    void append(std::string_view bytes) {
        if (bytes.empty()) return;
        std::memcpy(room_for(bytes.size()), bytes.data(), bytes.size());
        end_ += bytes.size();
    }

    // Appends the packet as rendered, written straight into the queue's storage once its size
    // is known, so its bytes are never copied. On an error nothing is appended (see
    // packet_builder::check()); the storage may have grown for it.
    error append(const packet_builder &packet) {
        const std::size_t size = packet.size();
        std::size_t written = 0;
        if (error e = packet.render(room_for(size), size, written)) return e;
        end_ += written;
        return {};
    }

    // The bytes not sent yet, oldest first; valid until the next append(), sent() or clear().
    std::string_view pending() const noexcept {
        if (end_ == sent_) return {};
        return std::string_view(storage_.get() + sent_, end_ - sent_);
    }

    // Marks the first `count` pending bytes as sent; a count past the end marks them all.
    void sent(std::size_t count) noexcept {
        sent_ += count < size() ? count : size();
        if (sent_ == end_) clear();
    }

    // Bytes not sent yet.
    std::size_t size() const noexcept { return end_ - sent_; }
    bool empty() const noexcept { return size() == 0; }
    // Drops every pending byte; the storage is kept for what comes next.
    void clear() noexcept { sent_ = end_ = 0; }

  private:
    // Writable space for `count` bytes behind the pending ones. Sent bytes are dropped once
    // they are at least half of what is held; storage too small is replaced by one of at least
    // twice the size, holding only the pending bytes.
    char *room_for(std::size_t count) {
        if (sent_ != 0 && sent_ * 2 >= end_) {
            std::memmove(storage_.get(), storage_.get() + sent_, end_ - sent_);
            end_ -= sent_;
            sent_ = 0;
        }
        if (capacity_ - end_ < count) {
            const std::size_t pending = end_ - sent_;
            const std::size_t needed = pending + count;
            const std::size_t grown = needed > 2 * capacity_ ? needed : 2 * capacity_;
            std::unique_ptr<char[]> bigger(new char[grown]); // left uninitialised: written next
            if (pending != 0) std::memcpy(bigger.get(), storage_.get() + sent_, pending);
            storage_ = std::move(bigger);
            capacity_ = grown;
            sent_ = 0;
            end_ = pending;
        }
        return storage_.get() + end_;
    }

    std::unique_ptr<char[]> storage_; // sent bytes, then pending ones, then free space
    std::size_t capacity_ = 0;
    std::size_t sent_ = 0; // bytes sent, at the start of the storage
    std::size_t end_ = 0;  // the end of the pending bytes
};

} // namespace mesk

#endif /* MESK_OUTPUT_QUEUE_HPP */
