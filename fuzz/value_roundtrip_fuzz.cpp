// List and dictionary round trip: values built from the input's bytes (types that are names,
// flags undecided or required), assembled, rendered into a buffer of exactly their computed
// length, and parsed back whole and in pieces, give back the type and every element, or every
// key and entry value with its type, and nothing else. A buffer one byte short is refused and
// left untouched.
//
// Input layout: a mode byte (bit 0: a dictionary, else a list), the cut control and the
// value's type (each a length byte and its bytes), the number of elements or entries (modulo
// 8), then per element its type, its value and a flag byte, and per entry also its key and a
// flag byte for the key first.
#include "support/value_run.hpp"

#include <deque>

using namespace mesk_test;

namespace {

constexpr char name_chars[] = "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

class builder {
  public:
    explicit builder(byte_reader &in) : in_(in) {}

    mesk_string name() {
        std::string s;
        for (const char c : in_.string())
            s += name_chars[static_cast<std::uint8_t>(c) % (sizeof name_chars - 1)];
        return keep(s);
    }
    mesk_string bytes() { return keep(in_.string()); }
    mesk_length_mode flag() {
        return in_.byte() & 1 ? MESK_LENGTH_REQUIRED : MESK_LENGTH_UNDECIDED;
    }
    mesk_elem elem() {
        mesk_elem e{};
        e.type = name();
        e.value = bytes();
        e.flag = flag();
        return e;
    }

  private:
    mesk_string keep(std::string_view s) {
        const std::string &kept = bytes_.emplace_back(s);
        return {kept.size(), kept.data()};
    }

    byte_reader &in_;
    std::deque<std::string> bytes_;
};

std::string text(const mesk_string &s) {
    return s.length == 0 ? std::string() : std::string(s.data, s.length);
}

value_item item(int kind, const mesk_string &label, const mesk_string &value) {
    return {kind, text(label), text(value), false};
}

// Renders into exactly `length` bytes; a buffer one byte short stays as it was.
template <class Record, class Render>
std::string render(const Record &record, size_t length, Render render_fn) {
    exact_buffer out(length, '#');
    MESK_CHECK(render_fn(&record, out.data(), out.size()) == MESK_RENDER_OK);
    exact_buffer short_buffer(length - 1, '#');
    MESK_CHECK(render_fn(&record, short_buffer.data(), short_buffer.size()) ==
               MESK_RENDER_ERR_BUFFER);
    MESK_CHECK(short_buffer.view() == std::string(length - 1, '#'));
    return std::string(out.view());
}

// Whole and in pieces, the value reads back as `expected` (the last item may be provisional:
// it reaches the end of the value) and ends without an error or a cut.
template <class P>
void check_reads_back(std::string_view wire, std::string_view control,
                      const std::vector<value_item> &expected, int need_more) {
    for (const std::vector<size_t> &cuts :
         {std::vector<size_t>{}, cut_points(control, wire.size())}) {
        value_run run = run_value_parser<P>(wire, cuts);
        for (value_item &i : run.items)
            i.provisional = false;
        if (run.items != expected) {
            print_value_run("read", run);
            MESK_CHECK(run.items == expected);
        }
        MESK_CHECK(run.last > 0 && run.last != need_more);
        if (cuts.empty()) MESK_CHECK(run.pieces == 0);
    }
}

void list_round_trip(byte_reader &in, builder &make, std::string_view control) {
    const mesk_string type = make.name();
    const size_t count = in.below(8);
    std::vector<mesk_elem> elems;
    for (size_t i = 0; i < count; ++i)
        elems.push_back(make.elem());
    mesk_list list;
    mesk_list_init(&list, elems.data(), elems.size());
    list.type = type;
    const size_t length = mesk_list_length_set(&list);
    MESK_CHECK(length == list.length && length >= type.length);
    for (const mesk_elem &e : elems) {
        MESK_CHECK(e.flag == MESK_LENGTH_REQUIRED || e.flag == MESK_LENGTH_OMITTED);
        MESK_CHECK(e.length == mesk_elem_length(&e));
    }
    if (length == 0) return; // an empty list is no bytes at all
    const std::string wire = render(list, length, mesk_render_list);

    // A list without elements is only its type, which is reported by no event.
    std::vector<value_item> expected;
    if (count != 0 && type.length != 0) expected.push_back(item(MESK_PARSE_LIST_TYPE, type, {}));
    for (const mesk_elem &e : elems)
        expected.push_back(item(MESK_PARSE_LIST_ELEMENT, e.type, e.value));
    check_reads_back<list_traits>(wire, control, expected, MESK_PARSE_LIST_NEED_MORE);
}

void dict_round_trip(byte_reader &in, builder &make, std::string_view control) {
    const mesk_string type = make.name();
    const size_t count = in.below(8);
    std::vector<mesk_dict_entry> entries;
    for (size_t i = 0; i < count; ++i) {
        mesk_dict_entry e{};
        e.key.value = make.bytes();
        e.key.flag = make.flag();
        e.value = make.elem();
        entries.push_back(e);
    }
    mesk_dict dict;
    mesk_dict_init(&dict, entries.data(), entries.size());
    dict.type = type;
    const size_t length = mesk_dict_length_set(&dict);
    MESK_CHECK(length == dict.length && length >= type.length);
    for (const mesk_dict_entry &e : entries) {
        MESK_CHECK(e.key.flag == MESK_LENGTH_REQUIRED || e.key.flag == MESK_LENGTH_OMITTED);
        MESK_CHECK(e.key.length == mesk_dict_key_length(&e.key));
        MESK_CHECK(e.value.length == mesk_elem_length(&e.value));
    }
    if (length == 0) return;
    const std::string wire = render(dict, length, mesk_render_dict);

    std::vector<value_item> expected;
    if (count != 0 && type.length != 0) expected.push_back(item(MESK_PARSE_DICT_TYPE, type, {}));
    for (const mesk_dict_entry &e : entries) {
        expected.push_back(item(MESK_PARSE_DICT_KEY, {}, e.key.value));
        expected.push_back(item(MESK_PARSE_DICT_VALUE, e.value.type, e.value.value));
    }
    check_reads_back<dict_traits>(wire, control, expected, MESK_PARSE_DICT_NEED_MORE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    byte_reader in(data, size);
    const std::uint8_t mode = in.byte();
    const std::string_view control = in.string();
    builder make(in);
    if (mode & 1) {
        dict_round_trip(in, make, control);
    } else {
        list_round_trip(in, make, control);
    }
    return 0;
}
