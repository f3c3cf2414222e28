// Update parser: whatever the bytes, every call returns a documented code, hands out only
// strings inside the current buffer, keeps cursor and element start within it and hands out
// no empty piece (see tests/support/value_run.hpp for all that is checked per call); and the sequence of
// updates read whole and cut into pieces through the caller's join loop gives the same path
// elements, operators with their types and values (pieces joined; a separator due at a buffer's end
// is remembered), up to a value without a length, which takes what its buffer holds, and stops
// alike.
#include "support/value_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    static constexpr std::int32_t parts[8] = {
        MESK_INDEX_PART_START,   MESK_INDEX_PART_START,        MESK_INDEX_PART_START,
        MESK_INDEX_PART_ELEMENT, MESK_UPDATE_PART_OPERATOR,    MESK_UPDATE_PART_VALUE_LENGTH,
        MESK_UPDATE_PART_VALUE,  MESK_UPDATE_PART_OPERATOR - 1};
    mesk_test::check_value_parser<mesk_test::update_traits>(data, size, parts);
    return 0;
}
