// Uses one part of the installed C++ layer alone: the packets of `wire` read byte by byte,
// each event's name and value followed by ";".
#include <mesk/reader.hpp>

#include <string>
#include <string_view>

std::string read_events(std::string_view wire) {
    mesk::stream_reader reader;
    std::string seen;
    for (char c : wire) {
        reader.feed(std::string_view(&c, 1));
        while (auto e = reader.next())
            seen.append(e->name).append(e->value).append(";");
    }
    reader.finish();
    if (reader.next() || reader.status()) seen += "(failed)";
    return seen;
}
