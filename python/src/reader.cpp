// The stream readers: Reader yields whole packets, EventReader the C++ layer's events.
#include "reader.hpp"

namespace mesk_python {

namespace {

// A str made once and kept for the life of the process.
py::handle interned(const char *text) {
    // The call returns a new reference and the handle never gives it back, which is what keeps the
    // string alive. On failure Python's error is already set, and the exception carries it on.
    PyObject *s = PyUnicode_InternFromString(text);
    if (s == nullptr) throw py::error_already_set();
    return s;
}

// The enumerator's value is the index into the table, unchecked, so the names must stay in the
// order of mesk::event_kind, and a new kind needs its entry here. The table is built on the first
// call.
py::handle kind_name(mesk::event_kind kind) {
    static const py::handle names[] = {interned("routing"), interned("state"), interned("entity"),
                                       interned("body"), interned("end")};
    return names[static_cast<std::size_t>(kind)];
}

py::handle piece_name(mesk::piece part) {
    static const py::handle names[] = {interned("whole"), interned("first"), interned("more"),
                                       interned("last")};
    return names[static_cast<std::size_t>(part)];
}

class event_reader {
  public:
    explicit event_reader(const mesk::reader_options &options) : reader_(options) {}

    void feed(py::handle data) { input_.feed(reader_, data); }
    void finish() { input_.finish(reader_); }
    void reset() { input_.reset(reader_); }

    // The next event, or None when the reader needs more input.
    py::object read() {
        // Another thread may be inside a long feed() with the GIL released, so this comes before
        // reader_ is touched.
        input_.check();
        std::optional<mesk::event> e = reader_.next();
        // No event and no fault means the reader ran dry, so the next slice goes in and it tries
        // again. A 2.5 MiB bytes object gets its first 1 MiB in feed(); this loop supplies the
        // other 1 MiB and 0.5 MiB, each only once the events before it are used up.
        while (!e && !reader_.status() && input_.more(reader_))
            e = reader_.next();
        input_.settle();
        // The status counts only when no event came, so events completed before a fault are
        // delivered first.
        if (!e) {
            if (reader_.status()) raise(reader_.status());
            return py::none();
        }
        return make_record(record::event, {kind_name(e->kind), piece_name(e->part),
                                           glyph_of(e->oper), text_of(e->name), bytes_of(e->value),
                                           py::int_(e->offset), py::bool_(e->length_written)});
    }

    const mesk::stream_reader &reader() const noexcept { return reader_; }
    std::size_t pending() const noexcept { return input_.pending(); }
    void check() const { input_.check(); }

  private:
    mesk::stream_reader reader_;
    sliced_input<mesk::stream_reader> input_;
};

// Iterating a Reader: a type of the C API, so that each packet costs the reader's work and
// no call through pybind11. It keeps the Reader alive, and with it the C++ reader it points
// to.
// (The object header is a macro that formatting would take for the start of a statement.)
// clang-format off
struct packet_iterator {
    // Must stay the first member: the casts between PyObject and packet_iterator rely on the
    // header being at the start.
    PyObject_HEAD
    PyObject *owner;
    packet_reader *reader;
};
// clang-format on

PyTypeObject packet_iterator_type{};

PyObject *next_packet(PyObject *self) {
    packet_iterator *it = reinterpret_cast<packet_iterator *>(self);
    // next() returns nullptr with no Python error set when input runs out, which the iterator
    // protocol takes as the end. Nothing is marked as exhausted, so the same iterator goes on
    // after another feed(). A fault is thrown, and must not unwind into the interpreter's C code.
    return guarded([it] { return it->reader->next(); });
}

void drop_iterator(PyObject *self) {
    Py_XDECREF(reinterpret_cast<packet_iterator *>(self)->owner);
    PyObject_Free(self);
}

py::object iterate(py::object owner) {
    packet_iterator *it = PyObject_New(packet_iterator, &packet_iterator_type);
    if (it == nullptr) throw py::error_already_set();
    // Taken before the release below, which leaves the owner handle empty.
    it->reader = &owner.cast<packet_reader &>();
    // The iterator takes over this reference; drop_iterator() gives it back.
    it->owner = owner.release().ptr();
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject *>(it));
}

void ready_iterator() {
    PyTypeObject &t = packet_iterator_type;
    Py_SET_REFCNT(&t, 1); // a static type: never released
    t.tp_name = "mesk._ReaderIterator";
    t.tp_basicsize = sizeof(packet_iterator);
    // Without a tp_new, which a static type does not inherit from object, Python code cannot
    // create an instance; each comes from iterate(), with owner and reader set.
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_dealloc = drop_iterator;
    t.tp_iter = PyObject_SelfIter;
    t.tp_iternext = next_packet;
    if (PyType_Ready(&t) != 0) throw py::error_already_set();
}

// What both readers tell of the input they hold.
template <class Class> void bind_state(Class &c) {
    using R = typename Class::type;
    // The two reader classes share no base: R needs only members of these names, along with
    // check(), reader() and pending(), which the properties use.
    c.def("feed", &R::feed, py::arg("data"),
          "Appends input: any bytes-like object. A large bytes object is kept and read a slice "
          "at a time rather than copied whole.")
        .def("finish", &R::finish,
             "No more input: raises mesk.TruncatedError at once when the stream ends inside a "
             "packet. What came complete before the cut is still read, and read() raises the "
             "same error again after it.")
        .def("reset", &R::reset, "Starts over with an empty stream; the options stay.")
        .def("read", &R::read,
             "The next item, or None when more input is needed; raises a mesk.Error "
             "(MalformedError, LimitError or TruncatedError) when the reader has stopped on a "
             "fault, again on every call until reset().")
        .def("__next__",
             [](R &r) {
                 // Serves next() called on the reader itself, since iter() returns a separate
                 // object for both classes. StopIteration is not final here: after more input the
                 // next call can succeed.
                 py::object item = r.read();
                 if (item.is_none()) throw py::stop_iteration();
                 return item;
             })
        .def_property_readonly(
            "position",
            [](const R &r) {
                r.check();
                return r.reader().position();
            },
            "Stream offset of the next byte the parser examines.")
        .def_property_readonly(
            "buffered",
            [](const R &r) {
                r.check();
                // Right after a 3 MiB bytes object is fed to an empty reader, 2 MiB of this is
                // pending() and the rest has gone to the C++ reader.
                return r.reader().buffered() + r.pending();
            },
            "Bytes of input held: the unfinished packet and unread input.")
        .def_property_readonly(
            "idle",
            [](const R &r) {
                r.check();
                // The C++ reader knows nothing of slices still to come, so its own idle() is not
                // enough.
                return r.pending() == 0 && r.reader().idle();
            },
            "Whether the reader stands between packets with nothing held.");
}

} // namespace

void bind_reader(py::module_ &m) {
    const mesk::reader_options defaults;
    py::class_<packet_reader> reader(
        m, "Reader",
        "Reads a stream fed in pieces of any size as whole packets, within a maximum value "
        "size and a maximum of bytes held.");
    reader.def(py::init([](std::size_t max_value, std::size_t max_buffered, bool raw_content) {
                   // The arguments are two sizes followed by two flags, so a swapped pair would
                   // still compile.
                   return packet_reader(options_of(max_value, max_buffered, raw_content, false));
               }),
               py::kw_only(), py::arg("max_value") = defaults.max_value,
               py::arg("max_buffered") = defaults.max_buffered, py::arg("raw_content") = false);
    bind_state(reader);
    // Must run before the first iterate(), which allocates from this type.
    ready_iterator();
    // Iterating gives packets until more input is needed, without an exception per batch.
    reader.def("__iter__", &iterate);

    py::class_<event_reader> events(
        m, "EventReader",
        "Reads a stream fed in pieces of any size as events: modifiers, state operations, "
        "bodies with their method, packet ends; with pieces=True values whose length is "
        "announced pass through as pieces, whatever their size.");
    events.def(py::init([](std::size_t max_value, std::size_t max_buffered, bool raw_content,
                           bool pieces) {
                   return event_reader(options_of(max_value, max_buffered, raw_content, pieces));
               }),
               py::kw_only(), py::arg("max_value") = defaults.max_value,
               py::arg("max_buffered") = defaults.max_buffered, py::arg("raw_content") = false,
               py::arg("pieces") = false);
    bind_state(events);
    // Unlike the Reader's iterator, this one stays exhausted once it has seen None; after more
    // input, a new iter() or for loop is needed.
    events.def("__iter__", [](py::object self) {
        // Iteration calls read() until it gives None, without an exception per batch.
        PyObject *it = PyCallIter_New(self.attr("read").ptr(), Py_None);
        if (it == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(it);
    });
}

} // namespace mesk_python
