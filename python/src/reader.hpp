// The readers' common parts: input fed in slices, and the C++ packet reader as the binding
// drives it, for Reader (packets one at a time) and CallbackReader (callbacks per packet).
#ifndef MESK_PYTHON_READER_HPP
#define MESK_PYTHON_READER_HPP

#include "packet.hpp"

#include <optional>

namespace mesk_python {

inline mesk::reader_options options_of(std::size_t max_value, std::size_t max_buffered, bool raw_content,
                                bool pieces) {
    mesk::reader_options o;
    o.max_value = max_value;
    o.max_buffered = max_buffered;
    o.raw_content = raw_content;
    o.pieces = pieces;
    return o;
}

// Input handed to a C++ reader. A bytes object larger than a slice is not copied whole: it is
// kept (bytes cannot change) and fed a slice at a time as reading needs more, so that the
// reader holds no more than max_buffered and a slice of it, however large one feed is. Other
// buffers are copied at once, since their owner may change them after feed() returns.
template <class Reader> class sliced_input {
  public:
    static constexpr std::size_t slice = std::size_t{1} << 20;

    void feed(Reader &reader, py::handle data) {
        flush(reader);
        if (PyBytes_Check(data.ptr()) && static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())) > slice) {
            held_ = py::reinterpret_borrow<py::object>(data);
            rest_ = std::string_view(PyBytes_AS_STRING(data.ptr()),
                                     static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())));
            more(reader);
            return;
        }
        with_bytes(data, [&reader](std::string_view bytes) { reader.feed(bytes); });
    }
    void finish(Reader &reader) {
        finished_ = true;
        if (rest_.empty()) reader.finish();
    }
    void reset(Reader &reader) {
        rest_ = {};
        held_ = py::object();
        finished_ = false;
        reader.reset();
    }
    // Feeds the next slice; false when none is left.
    bool more(Reader &reader) {
        if (rest_.empty()) return false;
        const std::size_t n = rest_.size() < slice ? rest_.size() : slice;
        reader.feed(rest_.substr(0, n));
        rest_.remove_prefix(n);
        if (rest_.empty()) {
            held_ = py::object();
            if (finished_) reader.finish();
        }
        return true;
    }
    std::size_t pending() const noexcept { return rest_.size(); }

  private:
    // Feeds the rest of a kept object before input that follows it.
    void flush(Reader &reader) {
        if (rest_.empty()) return;
        reader.feed(rest_);
        rest_ = {};
        held_ = py::object();
    }

    py::object held_;
    std::string_view rest_;
    bool finished_ = false;
};

class packet_reader {
  public:
    explicit packet_reader(const mesk::reader_options &options) : reader_(options) {}

    void feed(py::handle data) { input_.feed(reader_, data); }
    void finish() { input_.finish(reader_); }
    void reset() { input_.reset(reader_); }

    // The view of the next packet, reading kept input a slice at a time as needed; nothing
    // when more input is needed or the reader has stopped (status()).
    std::optional<mesk::packet_view> next_view() {
        std::optional<mesk::packet_view> p = reader_.next_view();
        while (!p && !reader_.status() && input_.more(reader_))
            p = reader_.next_view();
        return p;
    }
    const mesk::error &status() const noexcept { return reader_.status(); }

    // The next packet (a new reference), or nullptr when the reader needs more input; throws
    // for the fault that stopped the reader.
    PyObject *next() {
        const std::optional<mesk::packet_view> p = next_view();
        if (!p) {
            if (reader_.status()) raise(reader_.status());
            return nullptr;
        }
        PyObject *packet = new_packet(*p);
        if (packet == nullptr) throw py::error_already_set();
        return packet;
    }

    // The next packet, or None when the reader needs more input.
    py::object read() {
        PyObject *packet = next();
        return packet == nullptr ? py::object(py::none())
                                 : py::reinterpret_steal<py::object>(packet);
    }

    const mesk::packet_reader &reader() const noexcept { return reader_; }
    std::size_t pending() const noexcept { return input_.pending(); }

  private:
    mesk::packet_reader reader_;
    sliced_input<mesk::packet_reader> input_;
};

} // namespace mesk_python

#endif
