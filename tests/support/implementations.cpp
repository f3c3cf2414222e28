// The library's implementations for the tests: see implementations.hpp.
#include "support/implementations.hpp"

#include "implementation.hpp"

namespace mesk_test {

// Builds the table in the order of the library's own list, keeping entries this processor cannot
// run, so that each `index` stays a valid position in that list.
std::vector<implementation_entry> implementations() {
    const mesk::implementation_list all = mesk::implementations();
    std::vector<implementation_entry> out;
    for (std::size_t i = 0; i < all.count; ++i) {
        const mesk::implementation &impl = *all.items[i];
        // Going through std::string compares the names by their characters, not by address.
        out.push_back({impl.name, impl.supported(), impl.name == std::string(mesk::chosen().name),
                       static_cast<int>(i)});
    }
    return out;
}

// `implementation` is an `index` from implementations() whose entry has `runs` set; neither the
// range nor the processor support is tested here.
mesk_parse_rc parse_with(int implementation, mesk_parse_state *state, char *oper, mesk_string *name,
                         mesk_string *value) {
    const mesk::implementation &impl = *mesk::implementations().items[implementation];
    return mesk::parse_call(impl, *state, oper, name, value);
}

std::int32_t parse_head_with(int implementation, mesk_parse_state *state, mesk_packet_head *head) {
    return mesk::implementations().items[implementation]->parse_head(*state, *head);
}

mesk_parse_rc parse_general(mesk_parse_state *state, char *oper, mesk_string *name,
                            mesk_string *value) {
    // Names the reader directly, so the result depends neither on an index nor on which
    // implementation was chosen.
    return mesk::parse_call(mesk::general_reader, *state, oper, name, value);
}

std::int32_t parse_head_general(mesk_parse_state *state, mesk_packet_head *head) {
    return mesk::general_reader.parse_head(*state, *head);
}

namespace {

const mesk::implementation &at(int implementation) {
    return *mesk::implementations().items[implementation];
}

mesk_render_rc rendered(bool exact) {
    return exact ? MESK_RENDER_OK : MESK_RENDER_ERR_STALE;
}

} // namespace

mesk_render_rc render_with(int implementation, const mesk_packet &packet, char *buffer,
                           std::size_t length) {
    // A record of length 10 is refused for a buffer of 9 before the renderer is called, and
    // accepted for one of exactly 10.
    if (packet.length > length) return MESK_RENDER_ERR_BUFFER;
    // The renderer is told the record's length, not the buffer's, so spare room stays unknown to
    // it.
    return at(implementation).render(mesk_string{0, nullptr}, packet, buffer, packet.length);
}

mesk_render_rc render_list_with(int implementation, const mesk_list &list, char *buffer,
                                std::size_t length) {
    // render_list receives no size, so the buffer's length has to be compared before the call.
    if (list.length > length) return MESK_RENDER_ERR_BUFFER;
    return rendered(at(implementation).render_list(list, buffer));
}

mesk_render_rc render_dict_with(int implementation, const mesk_dict &dict, char *buffer,
                                std::size_t length) {
    if (dict.length > length) return MESK_RENDER_ERR_BUFFER;
    return rendered(at(implementation).render_dict(dict, buffer));
}

} // namespace mesk_test
