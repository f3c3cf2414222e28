// mesk.Packet: a packet read, holding one bytes object of the packet and the places of its
// fields in it, written against the C API so that reading a field costs one lookup and the
// object made for it, and nothing the caller leaves alone becomes an object.
#include "packet.hpp"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace mesk_python {

namespace {

// A text of the packet: its place in the packet's bytes. Packets are held whole by the
// reader, so every field lies inside them.
struct text_span {
    // The offset counts from the first byte of the packet, not of the stream. 32 bits are enough
    // because new_packet refuses larger packets.
    std::uint32_t offset = 0, length = 0;
};

// One modifier without a Python object of its own: its texts are places in the packet's bytes, and
// the objects are made when they are asked for.
struct modifier_span {
    text_span name, value;
    char oper = 0;
    bool length = false;
};

// (The object header is a macro that formatting would take for the start of a statement.)
// clang-format off
struct packet_object {
    PyObject_VAR_HEAD     // ob_size: the number of modifiers, routing first
    PyObject *data;       // bytes: the packet as it came
    // Null until get_routing fills it, and kept from then on, so later accesses return the same
    // tuple. The entity field works the same way.
    PyObject *routing;    // the tuples of Modifier, made on first access
    PyObject *entity;
    PyObject *view;       // a memoryview of data, made on the first view asked for
    std::uint64_t offset; // stream offsets of the first byte and just past the terminator
    std::uint64_t end;
    std::uint64_t content_length; // the number on the content-length line (0 for none)
    text_span method, body;
    // Splits the modifiers array: with 5 modifiers and a routing_count of 2, entries 0 and 1 are
    // routing and entries 2 to 4 are entity.
    std::uint32_t routing_count;
    char state;
    bool raw;
    bool length; // the content-length line held the length
    // Declared with one element but allocated with ob_size of them, directly behind the fixed
    // fields. A packet without modifiers has no room for even one, so entry 0 must not be touched
    // then.
    modifier_span modifiers[1];
};
// clang-format on

PyTypeObject packet_type{};

// Makes no check of its own: callers pass the self of a method of this type, an object that
// is_packet has accepted, or one just made by new_packet.
packet_object *as_packet(PyObject *self) noexcept {
    return reinterpret_cast<packet_object *>(self);
}

// A bytes object does not move or change, so the pointer stays good as long as the packet holds
// its reference to data.
const char *bytes_of_packet(const packet_object *p) noexcept {
    return PyBytes_AS_STRING(p->data);
}

// The view borrows from the packet; copy it if it has to outlive the packet object.
std::string_view text(const packet_object *p, text_span s) noexcept {
    return {bytes_of_packet(p) + s.offset, s.length};
}

PyObject *bytes_at(const packet_object *p, text_span s) noexcept {
    return PyBytes_FromStringAndSize(bytes_of_packet(p) + s.offset,
                                     static_cast<Py_ssize_t>(s.length));
}

// A memoryview of the span, sharing the buffer of one memoryview of the packet's bytes.
PyObject *view_at(packet_object *p, text_span s) noexcept {
    if (p->view == nullptr) {
        p->view = PyMemoryView_FromObject(p->data);
        if (p->view == nullptr) return nullptr;
    }
    PyObject *start = PyLong_FromUnsignedLong(s.offset);
    // Added in 64 bits, since the sum of two 32-bit numbers could wrap. A span at offset 10 with
    // length 5 gives the slice 10:15.
    PyObject *stop = PyLong_FromUnsignedLongLong(std::uint64_t{s.offset} + s.length);
    PyObject *slice = start && stop ? PySlice_New(start, stop, nullptr) : nullptr;
    // The slice holds its own references to its bounds, so these are dropped whether or not it
    // could be made.
    Py_XDECREF(start);
    Py_XDECREF(stop);
    if (slice == nullptr) return nullptr;
    // Slicing a memoryview shares the buffer instead of copying it, and the result keeps the bytes
    // alive even after the packet is gone.
    PyObject *view = PyObject_GetItem(p->view, slice);
    Py_DECREF(slice);
    return view;
}

// A zero char is decoded with length 0 and gives "", the str for no glyph.
PyObject *glyph(char c) noexcept {
    return PyUnicode_DecodeASCII(&c, c == 0 ? 0 : 1, "surrogateescape");
}

// The place of `s` inside the packet's bytes `whole`; false when it lies outside.
bool span_of(std::string_view whole, std::string_view s, text_span &out) noexcept {
    // An empty view need not point into the packet, and may have a null pointer, so it is placed
    // at 0 with length 0 without looking at its address.
    if (s.empty()) {
        out = {};
        return true;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(whole.data());
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    // Written with subtractions so that no sum can overflow. In a packet of 50 bytes, a field at
    // place 10 may have up to 50 - 10 = 40 bytes; one of 41 is refused.
    if (at < base || at - base > whole.size() || s.size() > whole.size() - (at - base))
        return false;
    // The casts lose nothing because new_packet has already limited the size of whole to what 32
    // bits hold.
    out = {static_cast<std::uint32_t>(at - base), static_cast<std::uint32_t>(s.size())};
    return true;
}

// Builds the tuple for one header from the entries first to first + count - 1. The result is a new
// reference, or nullptr with the error set and all that was built released.
PyObject *modifiers(packet_object *p, std::size_t first, std::size_t count) noexcept {
    PyObject *tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
    if (tuple == nullptr) return nullptr;
    PyTypeObject *type = record_type(record::modifier);
    for (std::size_t i = 0; i < count; ++i) {
        const modifier_span &m = p->modifiers[first + i];
        // Allocates the named tuple directly, without calling its constructor; the 4 slots are the
        // oper, name, value and length set below.
        PyObject *record = type->tp_alloc(type, 4);
        if (record == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        // The outer tuple owns the record from here on, so a later failure has to release just the
        // outer tuple.
        PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), record);
        PyObject *oper = glyph(m.oper);
        PyObject *name = name_text(text(p, m.name));
        PyObject *value = bytes_at(p, m.value);
        PyObject *length = m.length ? Py_True : Py_False;
        Py_INCREF(length);
        // The slots are filled before the test for failure. A tuple may hold null slots when it is
        // destroyed, so releasing the outer tuple also frees the objects that were made.
        PyTuple_SET_ITEM(record, 0, oper);
        PyTuple_SET_ITEM(record, 1, name);
        PyTuple_SET_ITEM(record, 2, value);
        PyTuple_SET_ITEM(record, 3, length);
        if (oper == nullptr || name == nullptr || value == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
    }
    return tuple;
}

// The first modifier of `name` among `count` from `first`, or nullptr (with no error set
// when none has that name).
const modifier_span *find(const packet_object *p, std::size_t first, std::size_t count,
                          PyObject *name) noexcept {
    if (!PyUnicode_Check(name)) {
        PyErr_SetString(PyExc_TypeError, "a modifier name is a str");
        return nullptr;
    }
    std::string_view wanted;
    PyObject *encoded = nullptr;
    // An ASCII str is compared in its own storage without making another object. The view stays
    // good because the caller holds name during the call.
    if (PyUnicode_IS_ASCII(name)) {
        wanted = {static_cast<const char *>(PyUnicode_DATA(name)),
                  static_cast<std::size_t>(PyUnicode_GET_LENGTH(name))};
    } else {
        // Brings a name with escaped bytes back to the bytes of the packet: U+DCE9 becomes 0xE9,
        // so a name obtained from name_text finds its modifier again.
        encoded = PyUnicode_AsEncodedString(name, "utf-8", "surrogateescape");
        if (encoded == nullptr) return nullptr;
        wanted = {PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded))};
    }
    const modifier_span *found = nullptr;
    // Stops at the first match, so when a name is repeated in a header the earliest modifier in
    // wire order wins.
    for (std::size_t i = first; i < first + count && found == nullptr; ++i)
        if (text(p, p->modifiers[i].name) == wanted) found = &p->modifiers[i];
    // Released after the loop because wanted points into it when the name is not ASCII.
    Py_XDECREF(encoded);
    return found;
}

std::size_t entity_count(const packet_object *p) noexcept {
    return static_cast<std::size_t>(Py_SIZE(p)) - p->routing_count;
}

// Getters and methods.

PyObject *get_routing(PyObject *self, void *) {
    packet_object *p = as_packet(self);
    // When building fails the field stays null, the error goes to the caller, and the next access
    // tries again.
    if (p->routing == nullptr) p->routing = modifiers(p, 0, p->routing_count);
    Py_XINCREF(p->routing);
    return p->routing;
}
PyObject *get_entity(PyObject *self, void *) {
    packet_object *p = as_packet(self);
    // The entity modifiers lie behind the routing ones, so they start at index routing_count.
    if (p->entity == nullptr) p->entity = modifiers(p, p->routing_count, entity_count(p));
    Py_XINCREF(p->entity);
    return p->entity;
}
PyObject *get_state(PyObject *self, void *) {
    return glyph(as_packet(self)->state);
}
PyObject *get_method(PyObject *self, void *) {
    const packet_object *p = as_packet(self);
    return name_text(text(p, p->method));
}
PyObject *get_body(PyObject *self, void *) {
    const packet_object *p = as_packet(self);
    return bytes_at(p, p->body);
}
PyObject *get_raw(PyObject *self, void *) {
    return PyBool_FromLong(as_packet(self)->raw);
}
PyObject *get_length(PyObject *self, void *) {
    return PyBool_FromLong(as_packet(self)->length);
}
PyObject *get_content_length(PyObject *self, void *) {
    return PyLong_FromUnsignedLongLong(as_packet(self)->content_length);
}
PyObject *get_content_size(PyObject *self, void *) {
    // The result is nonzero when the warning filters turn the warning into an exception, which
    // then has to be passed on.
    if (PyErr_WarnEx(PyExc_DeprecationWarning,
                     "Packet.content_size is deprecated: use Packet.content_length (the number) "
                     "and Packet.length (whether it was written)",
                     1) != 0)
        return nullptr;
    return get_content_length(self, nullptr);
}
PyObject *get_offset(PyObject *self, void *) {
    return PyLong_FromUnsignedLongLong(as_packet(self)->offset);
}
PyObject *get_end(PyObject *self, void *) {
    return PyLong_FromUnsignedLongLong(as_packet(self)->end);
}
// Returns the packet's own bytes object with a new reference, so forwarding a packet copies
// nothing.
PyObject *get_data(PyObject *self, void *) {
    PyObject *data = as_packet(self)->data;
    Py_INCREF(data);
    return data;
}

PyObject *value_or_none(packet_object *p, const modifier_span *m, bool view) {
    if (m == nullptr) {
        // find returns nullptr both for a missing name and for a failure; the error indicator
        // tells them apart, giving None for the first and the exception for the second.
        if (PyErr_Occurred()) return nullptr;
        Py_RETURN_NONE;
    }
    return view ? view_at(p, m->value) : bytes_at(p, m->value);
}

PyObject *routing_value(PyObject *self, PyObject *name) {
    packet_object *p = as_packet(self);
    return value_or_none(p, find(p, 0, p->routing_count, name), false);
}
PyObject *entity_value(PyObject *self, PyObject *name) {
    packet_object *p = as_packet(self);
    return value_or_none(p, find(p, p->routing_count, entity_count(p), name), false);
}
PyObject *routing_view(PyObject *self, PyObject *name) {
    packet_object *p = as_packet(self);
    return value_or_none(p, find(p, 0, p->routing_count, name), true);
}
PyObject *entity_view(PyObject *self, PyObject *name) {
    packet_object *p = as_packet(self);
    return value_or_none(p, find(p, p->routing_count, entity_count(p), name), true);
}
PyObject *body_view(PyObject *self, PyObject *) {
    packet_object *p = as_packet(self);
    return view_at(p, p->body);
}

// These are attribute names: as_dict looks each one up on the packet, and bind_packet publishes
// them as _fields. An entry added here needs a getter in getset.
const char *const field_names[] = {"routing", "state",          "entity", "method", "body", "raw",
                                   "length",  "content_length", "offset", "end",    "data"};

PyObject *as_dict(PyObject *self, PyObject *) {
    PyObject *dict = PyDict_New();
    if (dict == nullptr) return nullptr;
    for (const char *name : field_names) {
        PyObject *value = PyObject_GetAttrString(self, name);
        // PyDict_SetItemString takes its own reference, so value is released on the failing path
        // as well as on the normal one.
        if (value == nullptr || PyDict_SetItemString(dict, name, value) != 0) {
            Py_XDECREF(value);
            Py_DECREF(dict);
            return nullptr;
        }
        Py_DECREF(value);
    }
    return dict;
}

// Pickled as its bytes, place and reading mode: unpickling reads the bytes again.
PyObject *reduce(PyObject *self, PyObject *) {
    const packet_object *p = as_packet(self);
    PyObject *module = PyImport_ImportModule("mesk._mesk");
    if (module == nullptr) return nullptr;
    PyObject *remake = PyObject_GetAttrString(module, "_packet_from_bytes");
    Py_DECREF(module);
    if (remake == nullptr) return nullptr;
    // The N hands over the reference to remake, while each O adds one. The end is left out because
    // packet_from_bytes computes it from the offset and the size of the data.
    return Py_BuildValue("(N(OKO))", remake, p->data, static_cast<unsigned long long>(p->offset),
                         p->raw ? Py_True : Py_False);
}

// Compares the numbers and flags first and the bytes after them, so most differences are found
// without reading the content. The stream offsets count: the same bytes read at two places are not
// equal.
bool same(const packet_object *a, const packet_object *b) noexcept {
    if (Py_SIZE(a) != Py_SIZE(b) || a->offset != b->offset || a->end != b->end ||
        a->raw != b->raw || a->state != b->state || a->length != b->length ||
        a->content_length != b->content_length || a->routing_count != b->routing_count)
        return false;
    const auto same_text = [&](text_span x, text_span y) { return text(a, x) == text(b, y); };
    if (PyBytes_GET_SIZE(a->data) != PyBytes_GET_SIZE(b->data) ||
        std::memcmp(bytes_of_packet(a), bytes_of_packet(b),
                    static_cast<std::size_t>(PyBytes_GET_SIZE(a->data))) != 0 ||
        !same_text(a->method, b->method) || !same_text(a->body, b->body))
        return false;
    for (Py_ssize_t i = 0; i < Py_SIZE(a); ++i) {
        const modifier_span &x = a->modifiers[i], &y = b->modifiers[i];
        if (x.oper != y.oper || x.length != y.length || !same_text(x.name, y.name) ||
            !same_text(x.value, y.value))
            return false;
    }
    return true;
}

// Ordering comparisons and other types get NotImplemented, which lets Python try the other
// operand.
PyObject *compare(PyObject *a, PyObject *b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !is_packet(a) || !is_packet(b)) Py_RETURN_NOTIMPLEMENTED;
    const bool equal = a == b || same(as_packet(a), as_packet(b));
    // For two equal packets, == gives true == true, so True, and != gives true == false, so False.
    return PyBool_FromLong(equal == (op == Py_EQ));
}

Py_hash_t hash(PyObject *self) {
    const packet_object *p = as_packet(self);
    Py_hash_t h = PyObject_Hash(p->data);
    if (h == -1) return -1;
    // Mixes in the offset and the raw flag, both of which same also compares, so equal packets
    // have equal hashes. A field that same ignores must not be added here.
    h ^= static_cast<Py_hash_t>(p->offset * 1000003u) ^ (p->raw ? 0x5bd1e995 : 0);
    // Python reserves -1 as the sign of a failed hash, so that value is replaced by -2.
    return h == -1 ? -2 : h;
}

PyObject *repr(PyObject *self) {
    const packet_object *p = as_packet(self);
    // Goes through the getters, so printing a packet also builds and keeps its two modifier
    // tuples.
    PyObject *routing = get_routing(self, nullptr), *entity = get_entity(self, nullptr);
    PyObject *state = get_state(self, nullptr), *method = get_method(self, nullptr);
    PyObject *body = get_body(self, nullptr);
    PyObject *out = nullptr;
    // If one part could not be made, out stays null and the getter's error reaches the caller.
    if (routing && entity && state && method && body)
        out = PyUnicode_FromFormat(
            "Packet(routing=%R, state=%R, entity=%R, method=%R, body=%R, raw=%s, length=%s, "
            "content_length=%llu, offset=%llu, end=%llu)",
            routing, state, entity, method, body, p->raw ? "True" : "False",
            p->length ? "True" : "False", static_cast<unsigned long long>(p->content_length),
            static_cast<unsigned long long>(p->offset), static_cast<unsigned long long>(p->end));
    Py_XDECREF(routing);
    Py_XDECREF(entity);
    Py_XDECREF(state);
    Py_XDECREF(method);
    Py_XDECREF(body);
    return out;
}

// The pointers may be null here, because new_packet also releases packets that are half built. The
// memory came from PyObject_NewVar, which PyObject_Free matches.
void dealloc(PyObject *self) {
    packet_object *p = as_packet(self);
    Py_XDECREF(p->view);
    Py_XDECREF(p->routing);
    Py_XDECREF(p->entity);
    Py_XDECREF(p->data);
    PyObject_Free(self);
}

PyGetSetDef getset[] = {
    {"routing", get_routing, nullptr,
     "The routing modifiers in wire order, a tuple of Modifier (made on first access).", nullptr},
    {"state", get_state, nullptr, "The state operation glyph (\"=\" or \"?\"), \"\" for none.",
     nullptr},
    {"entity", get_entity, nullptr,
     "The entity modifiers in wire order, a tuple of Modifier (made on first access).", nullptr},
    {"method", get_method, nullptr, "The method keyword, \"\" for none.", nullptr},
    {"body", get_body, nullptr, "The body as bytes; read with raw_content=True, the whole content.",
     nullptr},
    {"raw", get_raw, nullptr, "Whether the packet was read with raw_content=True.", nullptr},
    {"length", get_length, nullptr, "Whether the content-length line held the length.", nullptr},
    {"content_length", get_content_length, nullptr,
     "The number on the content-length line, 0 when none was written.", nullptr},
    {"content_size", get_content_size, nullptr,
     "Deprecated alias of content_length (warns with DeprecationWarning).", nullptr},
    {"offset", get_offset, nullptr, "Stream offset of the packet's first byte.", nullptr},
    {"end", get_end, nullptr, "Stream offset just past the packet's terminator line.", nullptr},
    {"data", get_data, nullptr, "The bytes the packet came in, to forward it unchanged.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// The first line of each doc is the signature, as pybind11 writes it for the other classes.
PyMethodDef methods[] = {
    {"routing_value", routing_value, METH_O,
     "routing_value(self, name: str) -> Optional[bytes]\n\n"
     "The value of the first routing modifier of that name, or None."},
    {"entity_value", entity_value, METH_O,
     "entity_value(self, name: str) -> Optional[bytes]\n\n"
     "The value of the first entity modifier of that name, or None."},
    {"routing_view", routing_view, METH_O,
     "routing_view(self, name: str) -> Optional[memoryview]\n\n"
     "As routing_value, as a memoryview of the packet's bytes instead of a copy."},
    {"entity_view", entity_view, METH_O,
     "entity_view(self, name: str) -> Optional[memoryview]\n\n"
     "As entity_value, as a memoryview of the packet's bytes instead of a copy."},
    {"body_view", body_view, METH_NOARGS,
     "body_view(self) -> memoryview\n\n"
     "The body as a read-only memoryview of the packet's bytes instead of a copy."},
    {"_asdict", as_dict, METH_NOARGS,
     "_asdict(self) -> dict[str, Any]\n\nThe fields as a dict, in the order of _fields."},
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// Reads `data` again as a packet at stream offset `offset`: how a pickled packet comes back.
PyObject *packet_from_bytes(PyObject *, PyObject *args) {
    PyObject *data;
    unsigned long long offset;
    int raw;
    if (!PyArg_ParseTuple(args, "O!Kp", &PyBytes_Type, &data, &offset, &raw)) return nullptr;
    mesk::reader_options options;
    // The limits are lifted because the packet may first have been read under larger ones than the
    // defaults, and it has to be readable again.
    options.max_value = options.max_buffered = std::numeric_limits<std::size_t>::max();
    options.raw_content = raw != 0;
    mesk::packet_reader reader(options);
    reader.feed({PyBytes_AS_STRING(data), static_cast<std::size_t>(PyBytes_GET_SIZE(data))});
    reader.finish();
    std::optional<mesk::packet_view> view = reader.next_view();
    // The reader starts at offset 0, so the end of the packet equals the size of the data just
    // when that one packet uses all of it. Missing or left-over bytes raise ValueError.
    if (!view || view->end != static_cast<std::uint64_t>(PyBytes_GET_SIZE(data))) {
        PyErr_SetString(PyExc_ValueError, "not the bytes of one packet");
        return nullptr;
    }
    // Hands over the bytes object itself, so the new packet shares it instead of copying.
    PyObject *packet = new_packet(*view, data);
    if (packet != nullptr) {
        // Moves the packet from offset 0 back to its old place in the stream: 40 bytes at offset
        // 100 end at 140.
        as_packet(packet)->offset = offset;
        as_packet(packet)->end = offset + view->end;
    }
    return packet;
}

PyMethodDef module_functions[] = {{"_packet_from_bytes", packet_from_bytes, METH_VARARGS, nullptr},
                                  {nullptr, nullptr, 0, nullptr}};

} // namespace

// An exact comparison is enough, since the type does not carry the flag that would allow
// subclasses.
bool is_packet(PyObject *object) noexcept {
    return Py_TYPE(object) == &packet_type;
}

PyObject *new_packet(const mesk::packet_view &v, PyObject *data) {
    const std::size_t count = v.routing.size() + v.entity.size();
    // Must come before the calls of span_of, which narrow places and lengths to 32 bits.
    if (v.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        PyErr_SetString(PyExc_OverflowError, "a packet of 4 GiB or more");
        return nullptr;
    }
    packet_object *p = PyObject_NewVar(packet_object, &packet_type, static_cast<Py_ssize_t>(count));
    if (p == nullptr) return nullptr;
    // PyObject_NewVar leaves the fields uninitialized, and dealloc reads these pointers, so they
    // are cleared before a step that can fail.
    p->routing = p->entity = p->view = nullptr;
    if (data != nullptr) {
        Py_INCREF(data);
        p->data = data;
    } else {
        p->data =
            PyBytes_FromStringAndSize(v.bytes.data(), static_cast<Py_ssize_t>(v.bytes.size()));
        if (p->data == nullptr) {
            Py_DECREF(p);
            return nullptr;
        }
    }
    p->offset = v.offset;
    p->end = v.end;
    p->content_length = v.content_length;
    p->length = v.flag == mesk::length_mode::required;
    p->state = v.state;
    p->raw = v.raw;
    p->routing_count = static_cast<std::uint32_t>(v.routing.size());
    // The fields are views of the reader's copy of the packet: their places in it are their
    // places in the packet's own bytes.
    const std::string_view whole = v.bytes;
    // A false result is remembered instead of returned at once, so there is a single place below
    // that cleans up.
    bool inside = span_of(whole, v.method, p->method) && span_of(whole, v.body, p->body);
    std::size_t i = 0;
    for (const mesk::modifier_range *header : {&v.routing, &v.entity})
        for (const mesk::modifier_view &m : *header) {
            // The index runs on from the routing header into the entity header, which gives the
            // layout that routing_count divides.
            modifier_span &s = p->modifiers[i++];
            s.oper = m.oper;
            s.length = m.flag == mesk::length_mode::required;
            inside = inside && span_of(whole, m.name, s.name) && span_of(whole, m.value, s.value);
        }
    // Some spans may be unset at this point, but the packet is released without reading them.
    if (!inside) {
        Py_DECREF(p);
        PyErr_SetString(PyExc_SystemError, "a field of a packet read lies outside its bytes");
        return nullptr;
    }
    return reinterpret_cast<PyObject *>(p);
}

// Copies everything into strings the result owns, so it may outlive the Python object. A
// mesk.Packet is read straight from its spans without making Python objects; other objects are
// read through their attributes and converted.
mesk::packet packet_of(py::handle object) {
    mesk::packet out;
    if (is_packet(object.ptr())) {
        const packet_object *p = as_packet(object.ptr());
        const auto copy = [p](const modifier_span &m) {
            return mesk::modifier{
                m.oper, std::string(text(p, m.name)), std::string(text(p, m.value)),
                m.length ? mesk::length_mode::required : mesk::length_mode::omitted};
        };
        for (std::uint32_t i = 0; i < p->routing_count; ++i)
            out.routing.push_back(copy(p->modifiers[i]));
        for (Py_ssize_t i = p->routing_count; i < Py_SIZE(p); ++i)
            out.entity.push_back(copy(p->modifiers[i]));
        out.state = p->state;
        out.method = text(p, p->method);
        out.body = text(p, p->body);
        out.raw = p->raw;
        out.flag = p->length ? mesk::length_mode::required : mesk::length_mode::omitted;
        return out;
    }
    // Reads a header from an iterable of modifiers. Here a length of None gives an undecided mode,
    // which cannot come out of a mesk.Packet because its flag is just true or false.
    const auto header = [](py::handle modifiers) {
        std::vector<mesk::modifier> h;
        for (py::handle m : modifiers) {
            const py::tuple fields = py::reinterpret_borrow<py::tuple>(m);
            if (fields.size() < 4) throw py::type_error("a modifier has oper, name, value, length");
            h.push_back({glyph_arg(fields[0]), text_arg(fields[1]), bytes_arg(fields[2]),
                         fields[3].is_none()         ? mesk::length_mode::undecided
                         : py::cast<bool>(fields[3]) ? mesk::length_mode::required
                                                     : mesk::length_mode::omitted});
        }
        return h;
    };
    out.routing = header(object.attr("routing"));
    // None and "" are both accepted for a packet without a state and become 0.
    out.state = glyph_arg(object.attr("state"), true);
    out.entity = header(object.attr("entity"));
    out.method = text_arg(object.attr("method"));
    out.body = bytes_arg(object.attr("body"));
    out.raw = py::cast<bool>(object.attr("raw"));
    out.flag = py::cast<bool>(object.attr("length")) ? mesk::length_mode::required
                                                       : mesk::length_mode::omitted;
    return out;
}

void bind_packet(py::module_ &m) {
    PyTypeObject &t = packet_type;
    Py_SET_REFCNT(&t, 1); // a static type: never released
    t.tp_name = "mesk.Packet";
    // Leaves out the one declared modifier, because the allocation adds tp_itemsize for each: 3
    // modifiers take the fixed part plus three spans.
    t.tp_basicsize = offsetof(packet_object, modifiers);
    t.tp_itemsize = sizeof(modifier_span);
    // Without the base-type flag Python code cannot subclass Packet, which is_packet relies on. No
    // tp_new is set either, so calling Packet from Python raises TypeError.
    t.tp_flags = Py_TPFLAGS_DEFAULT;
    t.tp_doc = "A whole packet as a Reader yields it: its bytes, held once, and the places of "
               "its fields in them; each field is made when it is read.";
    t.tp_dealloc = dealloc;
    t.tp_repr = repr;
    t.tp_hash = hash;
    t.tp_richcompare = compare;
    t.tp_getset = getset;
    t.tp_methods = methods;
    // Creates tp_dict from the tables above, so it has to run after the slots are set and before
    // _fields is added.
    if (PyType_Ready(&t) != 0) throw py::error_already_set();
    py::tuple fields(std::size(field_names));
    for (std::size_t i = 0; i < std::size(field_names); ++i)
        fields[i] = py::str(field_names[i]);
    // Written into the dictionary directly because Python does not allow attributes to be set on a
    // static type.
    if (PyDict_SetItemString(t.tp_dict, "_fields", fields.ptr()) != 0)
        throw py::error_already_set();
    // Tells the interpreter to drop cached lookups, which do not notice a direct change of the
    // dictionary.
    PyType_Modified(&t);
    Py_INCREF(&t);
    m.add_object("Packet", reinterpret_cast<PyObject *>(&t));
    if (PyModule_AddFunctions(m.ptr(), module_functions) != 0) throw py::error_already_set();
}

} // namespace mesk_python
