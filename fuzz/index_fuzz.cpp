// Index parser: whatever the bytes, every call returns a documented code, hands out only
// strings inside the current buffer, keeps cursor and element start within it and hands out
// no empty piece (see tests/support/value_run.hpp for all that is checked per call); and the index path
// read whole and cut into pieces through the caller's join loop gives the same positions, member
// names and keys (pieces joined, provisional elements superseded; a key's closing byte due at a
// buffer's end is remembered), and stops alike.
#include "support/value_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    static constexpr std::int32_t parts[8] = {
        MESK_INDEX_PART_START,       MESK_INDEX_PART_START,       MESK_INDEX_PART_START,
        MESK_INDEX_PART_ELEMENT,     MESK_INDEX_PART_LIST,        MESK_INDEX_PART_STRUCT,
        MESK_INDEX_PART_DICT_LENGTH, MESK_INDEX_PART_DICT_KEY + 1};
    mesk_test::check_value_parser<mesk_test::index_traits>(data, size, parts);
    return 0;
}
