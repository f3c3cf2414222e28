// The str objects of names and methods, kept for the names seen recently: a stream repeats a
// few names in every packet, and handing out the same str again costs a hash and a compare
// instead of an allocation and a decode (and its hash, once computed, is kept with it).
#include "packet.hpp"

#include <array>
#include <cstring>

namespace mesk_python {

namespace {

// A direct-mapped table: a name replaces the one in its slot, so the table never grows
// whatever names a peer sends. Its objects live for the life of the process (never
// released: the interpreter may be gone when static objects are destroyed). Used with the
// GIL held.
class name_table {
  public:
    static constexpr std::size_t longest = 30;

    PyObject *get(std::string_view name) noexcept {
        if (name.size() > longest) return decode(name);
        entry &e = slots_[hash(name) % slots_.size()];
        if (e.text != nullptr && e.size == name.size() &&
            std::memcmp(e.bytes, name.data(), name.size()) == 0) {
            Py_INCREF(e.text);
            return e.text;
        }
        PyObject *text = decode(name);
        if (text == nullptr) return nullptr;
        Py_XDECREF(e.text);
        Py_INCREF(text);
        e.text = text;
        e.size = static_cast<unsigned char>(name.size());
        std::memcpy(e.bytes, name.data(), name.size());
        return text;
    }

  private:
    struct entry {
        PyObject *text = nullptr;
        unsigned char size = 0;
        char bytes[longest + 1] = {};
    };

    static std::size_t hash(std::string_view s) noexcept {
        std::uint32_t h = 2166136261u;
        for (unsigned char c : s)
            h = (h ^ c) * 16777619u;
        return h;
    }
    static PyObject *decode(std::string_view s) noexcept {
        return PyUnicode_DecodeASCII(s.data(), static_cast<Py_ssize_t>(s.size()),
                                     "surrogateescape");
    }

    std::array<entry, 512> slots_{};
};

} // namespace

PyObject *name_text(std::string_view name) noexcept {
    static name_table *table = new name_table();
    return table->get(name);
}

} // namespace mesk_python
