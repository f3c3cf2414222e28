// The heart of a relay: each connection's stream is read packet by packet. A packet whose
// "_source" names its sender registers the connection under that name; a packet with a
// "_target" is forwarded, byte for byte as it came, to the connection registered under that
// name, and one for a name nobody has goes back to its sender as a failure.
#pragma once

#include <mesk.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

using connection = int;

struct delivery {
    connection to;
    std::string bytes;
};

class router {
  public:
    void open(connection c) { readers_[c]; }

    void close(connection c) {
        readers_.erase(c);
        for (auto name = names_.begin(); name != names_.end();)
            name = name->second == c ? names_.erase(name) : std::next(name);
    }

    // Takes bytes that came from `from` and adds what is to be sent to `out`; false when the
    // stream is malformed and the connection should be closed.
    bool receive(connection from, std::string_view bytes, std::vector<delivery> &out) {
        mesk::packet_reader &reader = readers_[from];
        reader.feed(bytes);
        while (std::optional<mesk::packet> p = reader.next()) {
            const std::optional<std::string_view> source = p->routing_value("_source");
            if (source) names_[std::string(*source)] = from;
            const std::optional<std::string_view> target = p->routing_value("_target");
            if (!target) continue; // for the relay itself
            const auto to = names_.find(*target);
            if (to != names_.end())
                out.push_back({to->second, std::string(reader.bytes())});
            else if (std::optional<std::string> failure = unknown(*target, source))
                out.push_back({from, std::move(*failure)});
        }
        return !reader.status();
    }

  private:
    // The failure for a target nobody has registered, with the method's text filled in.
    static std::optional<std::string> unknown(std::string_view target,
                                              std::optional<std::string_view> source) {
        const std::string_view method = "_failure_alias_nonexistant";
        const std::string text = mesk::fill_template(
            mesk::method_info::of(method).message_template(),
            [&](std::string_view name) -> std::optional<std::string_view> {
                return name == "_nick" ? std::optional<std::string_view>(target) : std::nullopt;
            });
        std::string wire;
        const mesk::error refused = mesk::packet_builder()
                                        .routing(':', "_target", source.value_or(""))
                                        .entity(':', "_nick", target)
                                        .method(method)
                                        .body(text)
                                        .append_to(wire);
        if (refused) return std::nullopt;
        return wire;
    }

    std::map<connection, mesk::packet_reader> readers_;
    std::map<std::string, connection, std::less<>> names_;
};

} // namespace relay
