// List and dictionary values as decode shows them: read whole by the C++ layer's checked
// parses, with a reason for one that is not well formed.
#pragma once

#include <mesk.hpp>

#include <string>
#include <string_view>

namespace mesk_tool {

// "CODE at byte N" and a short reason, for a value that is not a well-formed list or
// dictionary.
std::string value_error_at(const mesk::error &e);
const char *value_error_reason(const mesk::error &e);

// Whether the list or dictionary builders, given what was read, write `bytes` again exactly.
bool rebuilds_exactly(const mesk::parsed<mesk::list_element> &list, std::string_view bytes);
bool rebuilds_exactly(const mesk::parsed<mesk::dict_entry> &dict, std::string_view bytes);

} // namespace mesk_tool
