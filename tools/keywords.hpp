// Keywords of the protocol's tables by id, and a variable's type family.
#pragma once

#include <mesk.h>

#include <cstdint>
#include <string_view>

namespace mesk_tool {

// The keyword of the mesk_var_types row with this id, or "" when there is none.
std::string_view var_type_keyword(std::int64_t id);
// The keyword of the mesk_methods row with this id, or "" when there is none.
std::string_view method_keyword(std::int64_t id);
// The type family id of a variable name (0 when its family is not listed).
std::int64_t var_family(std::string_view name);

} // namespace mesk_tool
