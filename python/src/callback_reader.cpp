// CallbackReader: the packets of a stream handed to the methods of a protocol object as each
// packet completes, with only the objects those methods take made.
#include "reader.hpp"

#include <array>

namespace mesk_python {

namespace {

// The callbacks, in the order they are called for a packet.
enum callback : std::size_t {
    on_modifier, // (part, oper, name, value, length) for each modifier
    on_state,    // (oper)
    on_method,   // (method)
    on_body,     // (body)
    on_packet,   // (packet): the mesk.Packet
    on_end,      // (): the packet's last callback
    callbacks
};

// The name of each callback in the order of the enumeration.
const char *name_of(callback c) {
    static const std::array<const char *, callbacks> names = {
        "on_modifier", "on_state", "on_method", "on_body", "on_packet", "on_end"};
    return names[c];
}

PyObject *interned(const char *text) {
    PyObject *s = PyUnicode_InternFromString(text);
    if (s == nullptr) throw py::error_already_set();
    return s;
}

class callback_reader {
  public:
    callback_reader(py::object protocol, const mesk::reader_options &options)
        : protocol_(std::move(protocol)), reader_(options) {
        // Looked up once: a protocol that lacks a callback is not asked for it again.
        for (std::size_t c = 0; c < callbacks; ++c) {
            const char *name = name_of(static_cast<callback>(c));
            if (py::hasattr(protocol_, name)) bound_[c] = protocol_.attr(name);
        }
        static PyObject *const parts[] = {interned("routing"), interned("entity")};
        part_ = parts;
    }

    // Appends input and calls the protocol for every packet it completes.
    void feed(py::handle data) {
        const delivering guard(*this);
        reader_.feed(data);
        deliver();
    }
    // No more input: the packets left are delivered, then a stream cut inside a packet raises.
    void finish() {
        const delivering guard(*this);
        reader_.finish();
        deliver();
    }
    void reset() {
        const delivering guard(*this);
        reader_.reset();
    }

    const packet_reader &input() const noexcept { return reader_; }
    py::object protocol() const { return protocol_; }

  private:
    // A callback that feeds, finishes or resets its own reader would pull the packet being
    // delivered from under it: refused.
    struct delivering {
        explicit delivering(callback_reader &r) : reader(r) {
            if (r.busy_)
                throw py::value_error(
                    "a CallbackReader called while it delivers (from its own callback or "
                    "another thread)");
            r.busy_ = true;
        }
        ~delivering() { reader.busy_ = false; }
        callback_reader &reader;
    };

    void deliver() {
        while (const std::optional<mesk::packet_view> p = reader_.next_view())
            dispatch(*p);
        if (reader_.status()) raise(reader_.status());
    }

    // Calls `c` with the arguments, which it takes over (each may be nullptr after a failed
    // conversion, which then raises).
    template <std::size_t N> void call(callback c, std::array<PyObject *, N> args) {
        bool made = true;
        for (PyObject *a : args)
            made = made && a != nullptr;
        PyObject *result =
            made ? PyObject_Vectorcall(bound_[c].ptr(), args.data(), N, nullptr) : nullptr;
        for (PyObject *a : args)
            Py_XDECREF(a);
        if (result == nullptr) throw py::error_already_set();
        Py_DECREF(result);
    }

    static PyObject *bytes(std::string_view s) {
        return PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    }
    static PyObject *glyph(char c) {
        return PyUnicode_DecodeASCII(&c, c == 0 ? 0 : 1, "surrogateescape");
    }
    static PyObject *owned(PyObject *o) {
        Py_INCREF(o);
        return o;
    }

    void modifiers(const mesk::modifier_range &header, PyObject *part) {
        for (const mesk::modifier_view &m : header)
            call<5>(on_modifier,
                    {owned(part), glyph(m.oper), name_text(m.name), bytes(m.value),
                     owned(m.flag == mesk::length_mode::required ? Py_True : Py_False)});
    }

    void dispatch(const mesk::packet_view &p) {
        if (bound_[on_modifier]) modifiers(p.routing, part_[0]);
        if (bound_[on_state]) call<1>(on_state, {glyph(p.state)});
        if (bound_[on_modifier]) modifiers(p.entity, part_[1]);
        if (bound_[on_method]) call<1>(on_method, {name_text(p.method)});
        if (bound_[on_body]) call<1>(on_body, {bytes(p.body)});
        if (bound_[on_packet]) call<1>(on_packet, {new_packet(p)});
        if (bound_[on_end]) call<0>(on_end, {});
    }

    py::object protocol_;
    std::array<py::object, callbacks> bound_;
    PyObject *const *part_;
    packet_reader reader_;
    bool busy_ = false;
};

} // namespace

void bind_callback_reader(py::module_ &m) {
    const mesk::reader_options defaults;
    py::class_<callback_reader>(
        m, "CallbackReader",
        "Reads a stream fed in pieces of any size and calls the methods of a protocol object "
        "for each packet as it completes: on_modifier(part, oper, name, value, length) for "
        "each modifier (part \"routing\" or \"entity\"), on_state(oper), on_method(method), "
        "on_body(body), on_packet(packet) and on_end(), in that order; only the methods the "
        "protocol has when the reader is made are called.")
        .def(py::init([](py::object protocol, std::size_t max_value, std::size_t max_buffered,
                         bool raw_content) {
                 return callback_reader(std::move(protocol),
                                        options_of(max_value, max_buffered, raw_content, false));
             }),
             py::arg("protocol"), py::kw_only(), py::arg("max_value") = defaults.max_value,
             py::arg("max_buffered") = defaults.max_buffered, py::arg("raw_content") = false)
        .def("feed", &callback_reader::feed, py::arg("data"),
             "Appends input (any bytes-like object) and calls the protocol for each packet it "
             "completes. An exception raised by a callback ends the call; the packets after "
             "it stay held and are delivered by the next feed() or finish().")
        .def("finish", &callback_reader::finish,
             "No more input: delivers the packets left, then raises mesk.Error if the stream "
             "ends inside a packet.")
        .def("reset", &callback_reader::reset,
             "Starts over with an empty stream; the options "
             "and the protocol stay.")
        .def_property_readonly("protocol", &callback_reader::protocol, "The protocol object.")
        .def_property_readonly(
            "position",
            [](const callback_reader &r) {
                r.input().check();
                return r.input().reader().position();
            },
            "Stream offset of the next byte the parser examines.")
        .def_property_readonly(
            "buffered",
            [](const callback_reader &r) {
                r.input().check();
                return r.input().reader().buffered() + r.input().pending();
            },
            "Bytes of input held: the unfinished packet and unread input.")
        .def_property_readonly(
            "idle",
            [](const callback_reader &r) {
                r.input().check();
                return r.input().pending() == 0 && r.input().reader().idle();
            },
            "Whether the reader stands between packets with nothing held.");
}

} // namespace mesk_python
