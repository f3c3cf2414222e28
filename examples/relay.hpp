// The heart of a relay, free of I/O: each connection's stream is read packet by packet, and
// what is to be sent goes into the output queue of the connection it is for.
//
// A packet without a "_target" whose "_source" names its sender registers the connection under
// that name (a name another connection holds is refused with _failure_alias_unavailable, which
// names the holder's uniform, "mesk://HOST/~name" on this relay). A
// packet with a "_target" is forwarded, byte for byte as it came, to the connection registered
// under that name, when its "_source" is the name its sender registered (a receiver can trust
// the sender it names; any other packet is refused with _failure); one for a name nobody has
// goes back to its sender as _failure_alias_nonexistant. A malformed stream, or one past the
// reader's limits, is answered with _failure_malformed naming the code, its reason and the stream
// offset, and the connection is to be closed. A connection whose queue would grow past max_queued
// bytes is marked overfull: its queue is dropped and it is to be disconnected; nothing is queued
// for it any more.
//
// Every reply the relay writes goes to the connection that caused it, addressed to the name it
// registered (no "_target" while it has none), with its entity modifiers and a body made from
// the method's template filled with those modifiers. Which connections received anything since
// the last call is kept, so a server writes to those only (take_touched()).
#pragma once

#include <mesk.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace relay {

using connection = int;

struct limits {
    mesk::reader_options reader;                   // value and buffer limits of each stream
    std::size_t max_queued = std::size_t{4} << 20; // most bytes queued for one connection
    std::string host = "localhost";                // the relay's host in uniforms it names
};

// The uniform a name stands for on a relay at `host`.
inline std::string uniform_of(std::string_view host, std::string_view name) {
    return "mesk://" + std::string(host) + "/~" + std::string(name);
}

class router {
  public:
    explicit router(limits l = {}) : limits_(l) {}

    void open(connection c) { peers_.try_emplace(c, limits_.reader); }

    // Forgets the connection, its name and whatever is still queued for it.
    void close(connection c) {
        forget_names(c);
        peers_.erase(c);
    }

    // Takes bytes that came from `from`. False when the stream is malformed or past a limit:
    // the failure is queued for `from`, which takes no more input and should be closed once
    // its queue is sent.
    bool receive(connection from, std::string_view bytes) {
        peer &p = peers_.at(from);
        if (p.stopped) return false;
        p.reader.feed(bytes);
        return read(from, p);
    }

    // The same for input received in place: up to `n` bytes written at prepare(from, n), then
    // received(from, got) with the count written.
    char *prepare(connection from, std::size_t n) { return peers_.at(from).reader.prepare(n); }
    bool received(connection from, std::size_t n) {
        peer &p = peers_.at(from);
        if (p.stopped) return false;
        p.reader.commit(n);
        return read(from, p);
    }

    // The stream from `from` has ended: false, with the failure queued, if it ended inside a
    // packet.
    bool finish(connection from) {
        peer &p = peers_.at(from);
        if (p.stopped) return false;
        p.reader.finish();
        return read(from, p);
    }

    mesk::output_queue &queue(connection c) { return peers_.at(c).out; }
    bool overfull(connection c) const { return peers_.at(c).overfull; }
    // Whether the stream from `c` stands between packets, nothing of the next one come yet.
    bool between_packets(connection c) const { return peers_.at(c).reader.idle(); }
    // The error that stopped the stream from `c`, if any.
    const mesk::error &status(connection c) const { return peers_.at(c).reader.status(); }

    // The connections that were queued for, or became overfull, since the last call; each
    // once. Those closed meanwhile may be among them.
    std::vector<connection> take_touched() {
        std::vector<connection> out;
        out.swap(touched_);
        for (connection c : out) {
            const auto p = peers_.find(c);
            if (p != peers_.end()) p->second.touched = false;
        }
        return out;
    }

  private:
    struct peer {
        explicit peer(const mesk::reader_options &options) : reader(options) {}
        mesk::packet_reader reader;
        mesk::output_queue out;
        std::optional<std::string> name;
        bool stopped = false;  // the stream failed; no more input is read
        bool overfull = false; // the queue passed max_queued
        bool touched = false;  // listed in touched_
    };

    using entities = std::initializer_list<std::pair<std::string_view, std::string_view>>;

    // Routes every packet the input held for `from` completes, each a view into its reader
    // (nothing is copied or allocated per packet), then checks the stream.
    bool read(connection from, peer &p) {
        while (std::optional<mesk::packet_view> packet = p.reader.next_view())
            route(from, *packet, packet->bytes);
        return check(from, p);
    }

    void route(connection from, const mesk::packet_view &packet, std::string_view bytes) {
        const std::optional<std::string_view> source = packet.routing_value("_source");
        const std::optional<std::string_view> target = packet.routing_value("_target");
        if (!target) {
            if (source) introduce(from, *source);
            return; // for the relay itself
        }
        const std::optional<std::string> &own = peers_.at(from).name;
        if (!own || source != std::string_view(*own)) {
            send(from, reply(from, "_failure", {{"_source_claimed", source.value_or("")}},
                             own ? "packets are forwarded only with your own name as _source"
                                 : "say who you are before sending packets to others"));
            return;
        }
        const auto to = names_.find(*target);
        if (to != names_.end())
            send(to->second, bytes);
        else
            send(from, reply(from, "_failure_alias_nonexistant", {{"_nick", *target}}));
    }

    void introduce(connection from, std::string_view name) {
        const auto [held, added] = names_.try_emplace(std::string(name), from);
        if (!added && held->second != from) {
            const std::string uniform = uniform_of(limits_.host, name);
            send(from, reply(from, "_failure_alias_unavailable",
                             {{"_nick", name}, {"_uniform", uniform}}));
            return;
        }
        peer &p = peers_.at(from);
        if (p.name && *p.name != name) names_.erase(*p.name);
        p.name = std::string(name);
    }

    // After input: true while the stream is sound, else the failure is queued for `from`.
    bool check(connection from, peer &p) {
        const mesk::error &e = p.reader.status();
        if (!e) return true;
        p.stopped = true;
        const std::string at = std::to_string(e.offset);
        send(from, reply(from, "_failure_malformed", {{"_code", e.name()}, {"_offset", at}},
                         std::string(e.reason()) + ", at byte " + at));
        forget_names(from);
        return false;
    }

    void send(connection to, std::string_view bytes) {
        if (room(to, bytes.size())) peers_.at(to).out.append(bytes);
    }

    // A refused build queues nothing; the relay only builds what it can write.
    void send(connection to, const mesk::packet_builder &packet) {
        if (room(to, packet.size())) (void)peers_.at(to).out.append(packet);
    }

    void touch(connection c, peer &p) {
        if (p.touched) return;
        p.touched = true;
        touched_.push_back(c);
    }

    // Whether `size` more bytes fit in the queue of `to`; if not, it is overfull from now on.
    bool room(connection to, std::size_t size) {
        peer &p = peers_.at(to);
        if (p.overfull) return false;
        touch(to, p);
        if (p.out.size() + size <= limits_.max_queued) return true;
        p.overfull = true;
        p.out.clear();
        return false;
    }

    // A reply for `to`: addressed to its name, if it has one, with the entity modifiers given
    // and `body`, or else the method's template filled with those modifiers.
    mesk::packet_builder reply(connection to, std::string_view method, entities values,
                               std::optional<std::string> body = std::nullopt) const {
        mesk::packet_builder b;
        if (const std::optional<std::string> &own = peers_.at(to).name)
            b.routing(':', "_target", *own);
        for (const auto &[name, value] : values)
            b.entity(':', name, value);
        if (!body)
            body = mesk::fill_template(
                mesk::method_info::of(method).message_template(),
                [&](std::string_view variable) -> std::optional<std::string_view> {
                    for (const auto &[name, value] : values)
                        if (name == variable) return value;
                    return std::nullopt;
                });
        b.method(method).body(*body);
        return b;
    }

    void forget_names(connection c) {
        const auto p = peers_.find(c);
        if (p == peers_.end() || !p->second.name) return;
        names_.erase(*p->second.name);
        p->second.name.reset();
    }

    limits limits_;
    std::map<connection, peer> peers_;
    std::map<std::string, connection, std::less<>> names_;
    std::vector<connection> touched_;
};

} // namespace relay
