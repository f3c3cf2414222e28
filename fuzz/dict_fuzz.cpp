// Dict parser: whatever the bytes, every call returns a documented code, hands out only
// strings inside the current buffer, keeps cursor and element start within it and hands out
// no empty piece (see tests/support/value_run.hpp for all that is checked per call); and the dictionary
// value read whole and cut into pieces through the caller's join loop gives the same types, keys
// and entry values (pieces joined, provisional values superseded), and stops alike.
#include "support/value_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    static constexpr std::int32_t parts[8] = {MESK_DICT_PART_START,      MESK_DICT_PART_START,
                                              MESK_DICT_PART_START,      MESK_DICT_PART_DELIMITER,
                                              MESK_DICT_PART_KEY_LENGTH, MESK_DICT_PART_KEY_END,
                                              MESK_DICT_PART_VALUE_TYPE, MESK_DICT_PART_VALUE + 1};
    mesk_test::check_value_parser<mesk_test::dict_traits>(data, size, parts);
    return 0;
}
