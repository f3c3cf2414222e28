// List and dictionary values read whole with the library's parsers, and written back with its
// assembly functions and renderers.
#pragma once

#include "mesk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mesk_tool {

// One list element or dictionary entry value. `flag` says whether the value's length is
// written: REQUIRED or OMITTED as read, UNDECIDED to let the assembly decide.
struct element {
    std::string type;
    std::string value;
    mesk_length_mode flag = MESK_LENGTH_UNDECIDED;
};

struct list_value {
    std::string type;
    std::vector<element> elems;
};

struct dict_entry {
    std::string key;
    mesk_length_mode key_flag = MESK_LENGTH_UNDECIDED;
    element value;
};

struct dict_value {
    std::string type;
    std::vector<dict_entry> entries;
};

// Why a value is not a well-formed list or dictionary: the parser's code by name, the offset
// in the value where it stopped and a short reason.
struct value_error {
    const char *code;
    std::uint64_t offset;
    std::string reason;
};

std::optional<value_error> read_list(std::string_view bytes, list_value &out);
std::optional<value_error> read_dict(std::string_view bytes, dict_value &out);

// The value's wire bytes, through mesk_list_init / mesk_dict_init and the renderers.
std::string render_list(const list_value &list);
std::string render_dict(const dict_value &dict);

} // namespace mesk_tool
