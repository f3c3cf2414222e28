// The two output formats of mesk decode, as handlers of a stream's events.
#pragma once

#include "output.hpp"
#include "stream.hpp"

#include <memory>

namespace mesk_tool {

// The readable format; see `mesk decode --help`.
std::unique_ptr<event_sink> readable_sink(output_file &out, bool raw);
// JSON Lines, one object per packet, in the shape mesk encode reads. Each line is held back
// until its packet is complete, up to `hold_most` bytes; a longer one is written as it comes.
std::unique_ptr<event_sink> json_sink(output_file &out, bool raw, std::size_t hold_most);

} // namespace mesk_tool
