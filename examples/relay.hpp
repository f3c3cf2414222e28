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
//
// In a cluster (a directory given, see relay_directory.hpp) a name is registered only once the
// directory grants it: until then the connection's packets are held, in order, and so are
// those of any sender whose target's claim is still pending here, so that nothing overtakes
// what came before it. A name another node holds is refused as a local one is; a packet for a
// name not registered here goes to the directory, which carries it to the node holding it
// (deliver() on that node) or answers why it could not; while the directory has too much
// under way, packets for it are held too. What a connection holds is bounded:
// past max_held bytes, held_full() tells the server to stop reading from it.
#pragma once

#include "relay_directory.hpp"

#include <mesk.hpp>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace relay {

struct limits {
    mesk::reader_options reader;                   // value and buffer limits of each stream
    std::size_t max_queued = std::size_t{4} << 20; // most bytes queued for one connection
    std::size_t max_held = std::size_t{64} << 10;  // held bytes past which reading pauses
    std::string host = "localhost";                // the relay's host in uniforms it names
};

// The uniform a name stands for on a relay at `host`.
inline std::string uniform_of(std::string_view host, std::string_view name) {
    return "mesk://" + std::string(host) + "/~" + std::string(name);
}

class router {
  public:
    explicit router(limits l = {}, directory *cluster = nullptr)
        : limits_(l), directory_(cluster) {}

    void open(connection c) {
        peers_.try_emplace(c, limits_.reader).first->second.serial = ++serials_;
    }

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

    // Whether `c` holds so much that no more should be read from it for now; it is touched
    // when that changes.
    bool held_full(connection c) const { return peers_.at(c).held_bytes >= limits_.max_held; }

    // The directory's answer to a claim: true when the name is now the connection's, false
    // when the connection is gone or asks for another name now (a granted name is then the
    // directory's to give up).
    bool claimed(ticket t, std::string_view name, claim_answer answer) {
        peer *p = find(t);
        if (!p || p->claiming != name) return false;
        p->claiming.reset();
        if (answer == claim_answer::granted) {
            if (p->name) {
                names_.erase(*p->name);
                if (directory_) directory_->release(*p->name);
            }
            p->name = std::string(name);
        } else {
            const auto at = names_.find(name);
            if (at != names_.end() && at->second == t.c) names_.erase(at);
            if (answer == claim_answer::taken)
                send(t.c, reply(t.c, "_failure_alias_unavailable",
                                {{"_nick", name}, {"_uniform", uniform_of(limits_.host, name)}}));
            else
                send(t.c, reply(t.c, "_failure", {{"_nick", name}},
                                "the name directory is unreachable: " + std::string(name) +
                                    " is not registered; try again"));
        }
        resume_all();
        return answer == claim_answer::granted;
    }

    // A packet from the connection of `from` that did not reach the node holding `target`.
    void undelivered(ticket from, std::string_view target, forward_failure why) {
        if (!find(from)) return;
        if (why == forward_failure::nonexistent) {
            send(from.c, reply(from.c, "_failure_alias_nonexistant", {{"_nick", target}}));
            return;
        }
        const char *reason = why == forward_failure::node_unreachable
                                 ? "the relay node holding it is unreachable"
                                 : "the link between relay nodes is down";
        send(from.c, reply(from.c, "_failure", {{"_nick", target}},
                           std::string("not delivered to ") + std::string(target) + ": " + reason));
    }

    // The directory takes packets again: those held for it go on, in order.
    void resume() { resume_all(); }

    // The directory found `name` held by another node now: the connection of `t` is told so
    // and loses it (it may register again).
    void revoked(ticket t, std::string_view name) {
        peer *p = find(t);
        if (!p || p->name != name) return;
        send(t.c, reply(t.c, "_failure_alias_unavailable",
                        {{"_nick", name}, {"_uniform", uniform_of(limits_.host, name)}}));
        names_.erase(*p->name);
        p->name.reset();
    }

    // A packet that came from another node for `target`, queued unchanged for the connection
    // holding that name here (or claiming it: the directory says it is ours); false when
    // nobody here does.
    bool deliver(std::string_view target, std::string_view bytes) {
        const auto to = names_.find(target);
        if (to == names_.end()) return false;
        send(to->second, bytes);
        return true;
    }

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
    // A packet kept until it can be routed in its turn, with what routing needs of it.
    struct held_packet {
        std::string bytes;
        std::optional<std::string> source, target;
    };

    struct peer {
        explicit peer(const mesk::reader_options &options) : reader(options) {}
        mesk::packet_reader reader;
        mesk::output_queue out;
        std::optional<std::string> name;
        std::optional<std::string> claiming; // asked of the directory, not yet answered
        std::deque<held_packet> held;        // in the order they came
        std::size_t held_bytes = 0;
        std::uint64_t serial = 0;
        bool stopped = false;  // the stream failed; no more input is read
        bool overfull = false; // the queue passed max_queued
        bool touched = false;  // listed in touched_
        bool resuming = false; // its held packets are being routed
    };

    // Whether a packet must wait: its sender's own claim is pending, or its target's is.
    enum class outcome {
        routed,
        wait
    };

    using entities = std::initializer_list<std::pair<std::string_view, std::string_view>>;

    // Routes every packet the input held for `from` completes, each a view into its reader
    // (nothing is copied or allocated per packet), then checks the stream.
    bool read(connection from, peer &p) {
        while (std::optional<mesk::packet_view> packet = p.reader.next_view()) {
            const std::optional<std::string_view> source = packet->routing_value("_source");
            const std::optional<std::string_view> target = packet->routing_value("_target");
            if (!p.held.empty() || route(from, p, source, target, packet->bytes) == outcome::wait)
                hold(from, p, source, target, packet->bytes);
        }
        return check(from, p);
    }

    outcome route(connection from, peer &p, std::optional<std::string_view> source,
                  std::optional<std::string_view> target, std::string_view bytes) {
        if (p.claiming) return outcome::wait;
        if (!target) {
            if (source) introduce(from, p, *source);
            return outcome::routed; // for the relay itself
        }
        const std::optional<std::string> &own = p.name;
        if (!own || source != std::string_view(*own)) {
            send(from, reply(from, "_failure", {{"_source_claimed", source.value_or("")}},
                             own ? "packets are forwarded only with your own name as _source"
                                 : "say who you are before sending packets to others"));
            return outcome::routed;
        }
        const auto to = names_.find(*target);
        if (to != names_.end()) {
            if (peers_.at(to->second).name != *target) return outcome::wait; // claim pending
            send(to->second, bytes);
        } else if (directory_) {
            if (!directory_->forward(ticket_of(from, p), *target, bytes)) return outcome::wait;
        } else
            send(from, reply(from, "_failure_alias_nonexistant", {{"_nick", *target}}));
        return outcome::routed;
    }

    void introduce(connection from, peer &p, std::string_view name) {
        const auto [held, added] = names_.try_emplace(std::string(name), from);
        if (!added && held->second != from) {
            const std::string uniform = uniform_of(limits_.host, name);
            send(from, reply(from, "_failure_alias_unavailable",
                             {{"_nick", name}, {"_uniform", uniform}}));
            return;
        }
        if (!added) return; // its own name already
        if (directory_) {
            p.claiming = std::string(name);
            directory_->claim(ticket_of(from, p), name);
            return;
        }
        if (p.name) names_.erase(*p.name);
        p.name = std::string(name);
    }

    void hold(connection from, peer &p, std::optional<std::string_view> source,
              std::optional<std::string_view> target, std::string_view bytes) {
        const auto copy = [](std::optional<std::string_view> v) {
            return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
        };
        p.held.push_back({std::string(bytes), copy(source), copy(target)});
        p.held_bytes += bytes.size();
        if (p.held.size() == 1) holding_.push_back(from);
    }

    // Routes what each holding connection holds, in order, until one of its packets must wait
    // again.
    void resume_all() {
        std::vector<connection> was;
        was.swap(holding_);
        for (connection c : was) {
            const auto at = peers_.find(c);
            if (at == peers_.end() || at->second.held.empty()) continue;
            peer &p = at->second;
            const bool was_full = p.held_bytes >= limits_.max_held;
            while (!p.held.empty()) {
                const held_packet &h = p.held.front();
                if (route(c, p, h.source, h.target, h.bytes) == outcome::wait) break;
                p.held_bytes -= h.bytes.size();
                p.held.pop_front();
            }
            if (!p.held.empty()) holding_.push_back(c);
            if (was_full && p.held_bytes < limits_.max_held) touch(c, p);
        }
    }

    ticket ticket_of(connection c, const peer &p) const { return {c, p.serial}; }

    peer *find(ticket t) {
        const auto at = peers_.find(t.c);
        return at == peers_.end() || at->second.serial != t.serial ? nullptr : &at->second;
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

    // Forgets its name, and the name it claims (whose answer will then be refused), and what
    // it holds.
    void forget_names(connection c) {
        const auto at = peers_.find(c);
        if (at == peers_.end()) return;
        peer &p = at->second;
        p.held.clear();
        p.held_bytes = 0;
        if (p.name) {
            names_.erase(*p.name);
            if (directory_) directory_->release(*p.name);
            p.name.reset();
        }
        if (p.claiming) {
            names_.erase(*p.claiming);
            p.claiming.reset();
            resume_all(); // those waiting for that name go on without it
        }
    }

    limits limits_;
    directory *directory_;
    std::uint64_t serials_ = 0;
    std::vector<connection> holding_; // connections with held packets (and maybe others)
    std::map<connection, peer> peers_;
    std::map<std::string, connection, std::less<>> names_;
    std::vector<connection> touched_;
};

} // namespace relay
