// The readers' common parts: input fed in slices, and the C++ packet reader as the binding
// drives it, for Reader (packets one at a time) and CallbackReader (callbacks per packet).
#ifndef MESK_PYTHON_READER_HPP
#define MESK_PYTHON_READER_HPP

#include "packet.hpp"
#include "truncation.hpp"

#include <optional>
#include <stdexcept>

namespace mesk_python {

inline mesk::reader_options options_of(std::size_t max_value, std::size_t max_buffered,
                                       bool raw_content, bool pieces) {
    mesk::reader_options o;
    o.max_value = max_value;
    o.max_buffered = max_buffered;
    o.raw_content = raw_content;
    o.pieces = pieces;
    return o;
}

// A copy of this many bytes or more into the C++ reader (a large buffer fed at once) is made
// with the GIL released, so that other threads run meanwhile. Shorter work, and the parse
// (at gigabytes a second, a millisecond even for the largest packet the default limits let
// through), does not pay: taking the GIL back from a thread that keeps it busy waits up to
// the switch interval (5 ms by default), which slows the reader down by far more than it
// gives the other threads (python/bench/gil_bench.py measures both).
constexpr std::size_t long_work = std::size_t{4} << 20;

// What lets a reader work without the GIL: while it does, another thread calling the same
// reader is refused rather than left to race it. The flag is read and written with the GIL
// held only.
class thread_guard {
  public:
    void check() const {
        if (busy_) throw std::runtime_error("a mesk reader used by two threads at once");
    }
    // Runs `f`, which must touch no Python object, with the GIL released.
    template <class F> decltype(auto) without_gil(F &&f) {
        check();
        struct mark {
            bool &busy;
            explicit mark(bool &b) : busy(b) { busy = true; }
            ~mark() { busy = false; }
        } marked(busy_);
        const py::gil_scoped_release unlocked;
        return f();
    }

  private:
    bool busy_ = false;
};

// Input handed to a C++ reader. A bytes object larger than a slice is not copied whole: it is
// kept (bytes cannot change) and fed a slice at a time as reading needs more, so that the
// reader holds no more than max_buffered and a slice of it, however large one feed is. Other
// buffers are copied at once, since their owner may change them after feed() returns; a long
// copy is made without the GIL (the buffer stays exported, so it cannot move meanwhile).
template <class Reader> class sliced_input {
  public:
    static constexpr std::size_t slice = std::size_t{1} << 20;

    void feed(Reader &reader, py::handle data) {
        guard_.check();
        flush(reader);
        if (PyBytes_Check(data.ptr()) &&
            static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())) > slice) {
            held_ = py::reinterpret_borrow<py::object>(data);
            rest_ = std::string_view(PyBytes_AS_STRING(data.ptr()),
                                     static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())));
            more(reader);
            return;
        }
        with_bytes(data, [this, &reader](std::string_view bytes) {
            if (bytes.size() < long_work) return reader.feed(bytes);
            guard_.without_gil([&reader, bytes] { reader.feed(bytes); });
        });
    }
    // No more input after what was fed; raises mesk.TruncatedError at once when reading it
    // will end inside a packet, while the reader keeps the packets before the cut for read().
    void finish(Reader &reader) {
        guard_.check();
        finished_ = true;
        if (rest_.empty()) reader.finish();
        if (const mesk::error cut = truncation(reader, rest_, slice)) raise(cut);
    }
    void reset(Reader &reader) {
        guard_.check();
        rest_ = {};
        held_ = py::object();
        finished_ = false;
        reader.reset();
    }
    // Feeds the next slice; false when none is left. Touches no Python object: settle()
    // lets the kept object go once it is used up.
    bool more(Reader &reader) {
        if (rest_.empty()) return false;
        const std::size_t n = rest_.size() < slice ? rest_.size() : slice;
        reader.feed(rest_.substr(0, n));
        rest_.remove_prefix(n);
        if (rest_.empty() && finished_) reader.finish();
        return true;
    }
    void settle() {
        if (rest_.empty() && held_) held_ = py::object();
    }
    std::size_t pending() const noexcept { return rest_.size(); }
    thread_guard &guard() noexcept { return guard_; }
    void check() const { guard_.check(); }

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
    thread_guard guard_;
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
        input_.guard().check();
        std::optional<mesk::packet_view> p = reader_.next_view();
        while (!p && !reader_.status() && input_.more(reader_))
            p = reader_.next_view();
        input_.settle();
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

    // Raises for a call while another thread has the reader working without the GIL.
    void check() const { input_.check(); }

  private:
    mesk::packet_reader reader_;
    sliced_input<mesk::packet_reader> input_;
};

} // namespace mesk_python

#endif
