// Messages for command lines the tool does not take: what is wrong, the closest known name
// when a name looks mistyped, and which --help to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mesk_tool {

// The known name closest to `typed` within a few typing slips, or "" when none is close.
std::string closest(std::string_view typed, const std::vector<std::string> &known);

// "unknown option "--jsn", did you mean "--json"?" and the like; `kind` is "option",
// "subcommand" or "argument".
std::string unknown(std::string_view kind, std::string_view typed,
                    const std::vector<std::string> &known);

} // namespace mesk_tool
