// Load and faults for a relay (mesk_relay): N clients each send M packets with random
// targets, entity modifiers and bodies (seeded), and every receiver checks each packet byte
// for byte against the sender's and its order per sender. Hostile peers may join the run
// (see hostile.hpp); the run fails if any of them is not dealt with as expected or if a
// well-behaved client loses, damages or reorders anything.
//
//   mesk_relay_load --port N [--clients 8] [--packets 1000] [--seed 1] [--max-body 8192]
//                   [--body BYTES] [--hostile garbage,cut,huge,drip,sink] [--drip-bytes N]
//                   [--max-value BYTES] [--max-buffered BYTES] [--timeout SECONDS]
//                   [--prefix c] [--window 16384]
//   mesk_relay_load --connect HOST:PORT,HOST:PORT,... [--rate N] [--expect-moved N]
//                   [--allow-remote-failures] [--max-local-gap SECONDS] [--cross-node]
//                   [...as above]
//
// --body sends every body at that size instead of random ones; clients are named prefix + i;
// each keeps at most --window bytes queued and unsent; --max-value and --max-buffered
// are the relay's limits, which the hostile peers' expected failures depend on.
//
// Against a cluster (--connect, nodes of one cluster), client i connects to the (i mod n)th
// address; one that loses its connection moves: it connects to the next address that answers
// and registers again, again every 100 ms while its name is still held (by the node it left,
// until the name expires). --rate paces each client to N packets a second; --cross-node sends
// every packet to a client on another node than its sender's (clients a multiple of nodes). Every
// packet is still checked intact and in order (a sequence number never seen twice nor going back),
// and:
//   - between clients that never moved, on a run without --allow-remote-failures, every
//     packet arrives and no failure comes back;
//   - a packet may go missing unnoticed only if its sender's connection was lost after it
//     was sent (it may have died in the lost node), or it was sent to a receiver before, or
//     within 200 ms after, the receiver saw its connection lost (it may have gone to the lost
//     node); no more packets of a pair went missing otherwise than failures came back for it;
//   - failures come back only for packets to or from a moved client, or with
//     --allow-remote-failures, between clients on different nodes;
//   - --expect-moved: exactly that many clients moved (and all came back);
//   - every pair's last packet arrives (traffic resumed after whatever happened);
//   - --max-local-gap: while packets flow, packets between clients on one node never stop
//     for that long.
#include "hostile.hpp"
#include "load_packets.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct address {
    std::string host = "127.0.0.1";
    int port = 0;
};

struct options {
    int port = 0;
    std::vector<address> nodes; // --connect, or the one --port
    std::size_t clients = 8, packets = 1000;
    std::size_t window = 16384; // most bytes a client has queued and not yet sent
    double rate = 0;            // packets a second per client; 0: as fast as they go
    long long expect_moved = -1;
    bool allow_remote_failures = false;
    double max_local_gap = 0;
    load::shape shape;
    std::vector<std::string> hostile;
    hostile::settings settings;
    double timeout = 60;
};

std::vector<std::string> split(const std::string &value) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        out.push_back(value.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

bool parse_options(int argc, char **argv, options &o) {
    bool cross_node = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--allow-remote-failures") {
            o.allow_remote_failures = true;
            continue;
        }
        if (arg == "--cross-node") {
            cross_node = true;
            continue;
        }
        if (i + 1 == argc) return false;
        const std::string value = argv[++i];
        const std::size_t number = std::strtoull(value.c_str(), nullptr, 10);
        if (arg == "--port")
            o.port = std::atoi(value.c_str());
        else if (arg == "--connect") {
            for (const std::string &one : split(value)) {
                const std::size_t colon = one.rfind(':');
                address a;
                if (colon != std::string::npos && colon > 0) a.host = one.substr(0, colon);
                if (a.host == "localhost") a.host = "127.0.0.1";
                a.port = std::atoi(one.c_str() + (colon == std::string::npos ? 0 : colon + 1));
                if (a.port <= 0) return false;
                o.nodes.push_back(a);
            }
        } else if (arg == "--clients")
            o.clients = number;
        else if (arg == "--packets")
            o.packets = number;
        else if (arg == "--seed")
            o.shape.seed = number;
        else if (arg == "--max-body")
            o.shape.max_body = number;
        else if (arg == "--prefix")
            o.shape.prefix = value;
        else if (arg == "--window")
            o.window = number;
        else if (arg == "--rate")
            o.rate = std::atof(value.c_str());
        else if (arg == "--expect-moved")
            o.expect_moved = static_cast<long long>(number);
        else if (arg == "--max-local-gap")
            o.max_local_gap = std::atof(value.c_str());
        else if (arg == "--body")
            o.shape.fixed_body = static_cast<long long>(number);
        else if (arg == "--drip-bytes")
            o.settings.drip_bytes = number;
        else if (arg == "--max-value")
            o.settings.limits.max_value = number;
        else if (arg == "--max-buffered")
            o.settings.limits.max_buffered = number;
        else if (arg == "--timeout")
            o.timeout = std::atof(value.c_str());
        else if (arg == "--hostile")
            o.hostile = split(value);
        else
            return false;
    }
    if (o.nodes.empty() && o.port > 0) o.nodes.push_back({"127.0.0.1", o.port});
    if (o.port == 0 && !o.nodes.empty()) o.port = o.nodes.front().port;
    if (cross_node) {
        if (o.nodes.size() < 2 || o.clients % o.nodes.size() != 0) return false;
        o.shape.cross_nodes = o.nodes.size();
    }
    return !o.nodes.empty() && o.clients > 0;
}

// A non-blocking connection with TCP_NODELAY, or -1 when nobody answers there.
int connect_to(const address &a) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(a.port));
    if (::inet_pton(AF_INET, a.host.c_str(), &to.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

const auto retry_period = std::chrono::milliseconds(100);
// How long after a client saw its connection lost packets may still have gone to its old node.
const auto in_flight = std::chrono::milliseconds(200);

// One well-behaved client: its socket, what it has still to send and what it has received.
struct client {
    int fd = -1;
    std::size_t node = 0;    // index of the address it is connected to
    unsigned generation = 0; // connections it has lost
    mesk::packet_reader reader;
    mesk::output_queue out;
    bool ready = false;                  // its own greeting came back: it is registered
    clock_type::time_point ready_at;     // when it last became so
    clock_type::time_point lost_at;      // when it last lost its connection
    clock_type::time_point retry_at;     // when to connect or register again, if not ready
    std::size_t next = 0;                // index of its next packet
    std::vector<std::uint64_t> sent_to;  // packets sent to each client
    std::vector<std::uint64_t> got_from; // next sequence number expected from each client
    std::vector<std::uint64_t> failed;   // failures that came back for packets to each client
};

// What became of one packet.
struct record {
    clock_type::time_point sent_at;
    unsigned generation = 0; // the sender's when it was sent
    bool sent = false, received = false;
};

class run {
  public:
    explicit run(const options &o) : o_(o), clients_(o.clients) {
        records_.resize(o.clients * o.packets);
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            client &c = clients_[i];
            c.sent_to.assign(o.clients, 0);
            c.got_from.assign(o.clients, 0);
            c.failed.assign(o.clients, 0);
            c.node = i % o.nodes.size();
            c.fd = connect_to(o.nodes[c.node]);
            if (c.fd < 0) {
                std::fprintf(stderr, "mesk_relay_load: cannot connect to port %d\n",
                             o.nodes[c.node].port);
                std::exit(2);
            }
            greet(i);
        }
    }

    // Runs to the end or the timeout; true when everything arrived as it should.
    bool go() {
        const clock_type::time_point start = clock_type::now();
        const clock_type::time_point give_up =
            start + std::chrono::milliseconds(static_cast<long long>(o_.timeout * 1000));
        bool started = false;
        clock_type::time_point paced_from = start, quiet_since = start;
        while (faults_ == 0) {
            const clock_type::time_point now = clock_type::now();
            if (now >= give_up) {
                std::printf("timed out after %.1f s\n",
                            std::chrono::duration<double>(now - start).count());
                ++faults_;
                break;
            }
            if (!started && std::all_of(clients_.begin(), clients_.end(),
                                        [](const client &c) { return c.ready; })) {
                started = true;
                paced_from = now;
            }
            if (started) {
                if (finished()) break;
                // All sent and nothing more coming: what is missing is not on its way.
                if (all_sent() && lossy() && now - quiet_since > std::chrono::seconds(1)) break;
                for (std::size_t i = 0; i < clients_.size(); ++i)
                    top_up(i, now, paced_from);
            }
            for (std::size_t i = 0; i < clients_.size(); ++i)
                if (clients_[i].fd < 0 || !clients_[i].ready) recover(i, now);
            std::vector<pollfd> fds;
            for (const client &c : clients_)
                fds.push_back(
                    {c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
            if (::poll(fds.data(), fds.size(), o_.rate > 0 ? 1 : 20) < 0) break;
            const std::uint64_t seen = delivered_ + failures_;
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                if (clients_[i].fd < 0) continue;
                if (fds[i].revents & POLLOUT) write_some(clients_[i]);
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_some(i);
            }
            if (delivered_ + failures_ != seen) quiet_since = clock_type::now();
        }
        seconds_ = std::chrono::duration<double>(clock_type::now() - start).count();
        settle();
        return evaluate();
    }

    void report() const {
        std::vector<double> l = latencies_;
        std::sort(l.begin(), l.end());
        const auto at = [&](double q) {
            return l.empty() ? 0.0 : l[std::min(l.size() - 1, std::size_t(q * double(l.size())))];
        };
        std::printf("%zu clients x %zu packets: %llu delivered, %llu faults, %zu pairs short\n",
                    o_.clients, o_.packets, static_cast<unsigned long long>(delivered_),
                    static_cast<unsigned long long>(faults_), lost_pairs_);
        if (lossy() || failures_ > 0)
            std::printf(
                "%llu failures answered, %llu not delivered where that is allowed, %zu clients"
                " moved, longest pause between same-node packets %.3f s\n",
                static_cast<unsigned long long>(failures_),
                static_cast<unsigned long long>(excused_), moved(), local_gap_);
        std::printf("%.3f s, %.0f packets/s, %.1f MB/s of packets\n", seconds_,
                    double(delivered_) / seconds_, double(bytes_) / seconds_ / 1e6);
        std::printf("latency us: p50 %.0f p90 %.0f p99 %.0f max %.0f\n", at(0.5) * 1e6,
                    at(0.9) * 1e6, at(0.99) * 1e6, l.empty() ? 0.0 : l.back() * 1e6);
    }

  private:
    bool cluster() const { return o_.nodes.size() > 1; }
    // Whether packets may fail to arrive on this run.
    bool lossy() const { return o_.allow_remote_failures || o_.expect_moved > 0 || moved() > 0; }
    std::size_t moved() const {
        return std::size_t(std::count_if(clients_.begin(), clients_.end(),
                                         [](const client &c) { return c.generation > 0; }));
    }
    bool all_sent() const {
        return std::all_of(clients_.begin(), clients_.end(),
                           [&](const client &c) { return c.next == o_.packets && c.out.empty(); });
    }
    // Every packet sent has arrived.
    bool finished() const { return all_sent() && delivered_ == sent_; }

    // Registers, then greets itself: once the greeting is back, packets for it arrive.
    void greet(std::size_t i) {
        client &c = clients_[i];
        const std::string name = load::client_name(o_.shape, i);
        (void)c.out.append(mesk::packet_builder().routing(':', "_source", name));
        (void)c.out.append(mesk::packet_builder()
                               .routing(':', "_source", name)
                               .routing(':', "_target", name)
                               .method("_echo"));
        c.retry_at = clock_type::now() + std::chrono::seconds(1);
    }

    // A client without a connection connects to the next address that answers; one refused
    // its name registers again.
    void recover(std::size_t i, clock_type::time_point now) {
        client &c = clients_[i];
        if (now < c.retry_at) return;
        if (c.fd >= 0) {
            if (c.out.empty()) greet(i);
            c.retry_at = now + retry_period;
            return;
        }
        for (std::size_t tried = 0; tried < o_.nodes.size() && c.fd < 0; ++tried) {
            c.node = (c.node + 1) % o_.nodes.size();
            c.fd = connect_to(o_.nodes[c.node]);
        }
        if (c.fd < 0) {
            c.retry_at = now + retry_period;
            return;
        }
        greet(i);
    }

    // Keeps up to a window of bytes queued, so latency measures the relay, not the queue.
    void top_up(std::size_t sender, clock_type::time_point now, clock_type::time_point from) {
        client &c = clients_[sender];
        if (!c.ready) return;
        std::size_t due = o_.packets;
        if (o_.rate > 0)
            due = std::min(
                due, std::size_t(std::chrono::duration<double>(now - from).count() * o_.rate) + 1);
        while (c.out.size() < o_.window && c.next < due) {
            const load::planned p = load::plan(o_.shape, o_.clients, sender, c.next);
            const std::uint64_t seq = c.sent_to[p.target]++;
            record &r = records_[sender * o_.packets + c.next];
            r.sent_at = clock_type::now();
            r.generation = c.generation;
            r.sent = true;
            ++sent_;
            c.out.append(load::render(o_.shape, o_.clients, sender, c.next, seq));
            ++c.next;
        }
    }

    void write_some(client &c) {
        while (!c.out.empty()) {
            const ssize_t n = ::send(c.fd, c.out.pending().data(), c.out.pending().size(),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) return;
            c.out.sent(static_cast<std::size_t>(n));
        }
    }

    void read_some(std::size_t receiver) {
        client &c = clients_[receiver];
        char chunk[65536];
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) lost(receiver);
            return;
        }
        c.reader.feed({chunk, static_cast<std::size_t>(n)});
        while (std::optional<mesk::packet> p = c.reader.next())
            check(receiver, *p, c.reader.bytes());
        if (c.reader.status()) fault(receiver, c.reader.status().reason());
    }

    // Its connection is gone: against a cluster it moves, else the run fails.
    void lost(std::size_t i) {
        if (!cluster()) return fault(i, "connection lost");
        client &c = clients_[i];
        ::close(c.fd);
        c.fd = -1;
        ++c.generation;
        c.lost_at = clock_type::now();
        c.ready = false;
        c.reader = mesk::packet_reader();
        c.out.clear(); // packets not yet written are lost with the connection
        c.retry_at = clock_type::now();
    }

    void check(std::size_t receiver, const mesk::packet &p, std::string_view bytes) {
        client &c = clients_[receiver];
        const std::string own = load::client_name(o_.shape, receiver);
        if (p.method == "_echo") {
            if (!c.ready) c.ready_at = clock_type::now();
            c.ready = true;
            return;
        }
        if (p.method.rfind("_failure", 0) == 0) return failure(receiver, p, own);
        const std::optional<load::identity> id =
            load::identify(o_.shape, p, o_.clients, o_.packets);
        if (!id) return fault(receiver, ("unexpected " + p.method).c_str());
        if (bytes != load::render(o_.shape, o_.clients, id->sender, id->index, id->seq))
            return fault(receiver, "packet damaged");
        std::uint64_t &expected = c.got_from[id->sender];
        if (id->seq < expected) return fault(receiver, "packet out of order or twice");
        expected = id->seq + 1;
        record &r = records_[id->sender * o_.packets + id->index];
        r.received = true;
        ++delivered_;
        bytes_ += bytes.size();
        const clock_type::time_point now = clock_type::now();
        if (clients_[id->sender].node == c.node) {
            if (last_local_ != clock_type::time_point{})
                local_gap_ =
                    std::max(local_gap_, std::chrono::duration<double>(now - last_local_).count());
            last_local_ = now;
        }
        latencies_.push_back(std::chrono::duration<double>(now - r.sent_at).count());
    }

    // A failure for a packet (naming its target) or for the client's own name.
    void failure(std::size_t receiver, const mesk::packet &p, const std::string &own) {
        client &c = clients_[receiver];
        const std::optional<std::string_view> nick = p.entity_value("_nick");
        if (nick == std::string_view(own) || (!c.ready && p.entity_value("_source_claimed"))) {
            // Its name refused or taken from it (the greeting after a refusal is refused too):
            // it registers again shortly. Alone, a relay refuses no name but a taken one; a
            // cluster node not yet connected to its directory refuses them all for now.
            if (!cluster() && p.method == "_failure_alias_unavailable")
                return fault(receiver, ("unexpected " + p.method).c_str());
            if (c.ready) ++revoked_;
            c.ready = false;
            c.retry_at = clock_type::now() + retry_period;
            return;
        }
        const std::string_view prefix = o_.shape.prefix;
        std::size_t target = o_.clients;
        if (nick && nick->substr(0, prefix.size()) == prefix)
            target = std::size_t(
                std::strtoull(std::string(nick->substr(prefix.size())).c_str(), nullptr, 10));
        if (target >= o_.clients || !cluster())
            return fault(receiver, ("unexpected " + p.method).c_str());
        ++c.failed[target];
        ++failures_;
    }

    // Reads what is still on its way for a moment after the end.
    void settle() {
        const clock_type::time_point until = clock_type::now() + std::chrono::milliseconds(300);
        while (faults_ == 0 && clock_type::now() < until) {
            std::vector<pollfd> fds;
            for (const client &c : clients_)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) < 0) break;
            for (std::size_t i = 0; i < clients_.size(); ++i)
                if (clients_[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    read_some(i);
        }
    }

    // Checks what arrived against what was sent, pair by pair (see the top of the file).
    bool evaluate() {
        if (faults_ > 0) return false;
        for (std::size_t s = 0; s < clients_.size(); ++s)
            for (std::size_t r = 0; r < clients_.size(); ++r)
                if (!pair_sound(s, r)) ++lost_pairs_;
        if (o_.expect_moved >= 0 && moved() != std::size_t(o_.expect_moved)) {
            std::printf("%zu clients moved, expected %lld\n", moved(), o_.expect_moved);
            return false;
        }
        if (o_.max_local_gap > 0 && local_gap_ > o_.max_local_gap) {
            std::printf("packets between clients of one node stopped for %.3f s\n", local_gap_);
            return false;
        }
        return lost_pairs_ == 0;
    }

    bool pair_sound(std::size_t s, std::size_t r) {
        const client &from = clients_[s], &to = clients_[r];
        const bool may_fail = from.generation > 0 || to.generation > 0 ||
                              (o_.allow_remote_failures && from.node != to.node);
        std::uint64_t missing = 0, excused = 0, last = 0;
        bool any = false, last_received = false;
        for (std::size_t i = 0; i < o_.packets; ++i) {
            const record &k = records_[s * o_.packets + i];
            if (!k.sent || load::plan(o_.shape, o_.clients, s, i).target != r) continue;
            any = true;
            last = i;
            last_received = k.received;
            if (k.received) continue;
            // Lost with its sender's connection, or on its way to a receiver whose connection
            // was lost: sent before that, or so soon after that its node may not have been
            // known to be gone. Sent later, it arrives or is answered with a failure.
            if (k.generation < from.generation ||
                (to.generation > 0 && k.sent_at < to.lost_at + in_flight))
                ++excused;
            else
                ++missing;
        }
        excused_ += excused;
        const char *why = nullptr;
        if (!may_fail && (missing > 0 || from.failed[r] > 0))
            why = "lost or failed";
        else if (missing > from.failed[r])
            why = "lost without a failure";
        else if (any && !last_received)
            why = "its last packet did not arrive";
        if (why && lost_pairs_ < 10)
            std::printf("client %zu to %zu: %s (%llu missing, %llu excused, %llu failures,"
                        " last %zu)\n",
                        s, r, why, static_cast<unsigned long long>(missing),
                        static_cast<unsigned long long>(excused),
                        static_cast<unsigned long long>(from.failed[r]), last);
        return why == nullptr;
    }

    void fault(std::size_t receiver, const char *what) {
        if (faults_++ < 10) std::printf("client %zu: %s\n", receiver, what);
    }

    const options &o_;
    std::vector<client> clients_;
    std::vector<record> records_;
    std::vector<double> latencies_;
    std::uint64_t delivered_ = 0, sent_ = 0, faults_ = 0, bytes_ = 0, failures_ = 0, excused_ = 0,
                  revoked_ = 0;
    std::size_t lost_pairs_ = 0;
    double seconds_ = 0, local_gap_ = 0;
    clock_type::time_point last_local_{};
};

} // namespace

int main(int argc, char **argv) {
    options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: mesk_relay_load --port N | --connect HOST:PORT,... [--clients N]"
                     " [--packets N] [--seed N] [--max-body BYTES] [--body BYTES]"
                     " [--hostile LIST] [--drip-bytes N] [--max-value BYTES]"
                     " [--max-buffered BYTES] [--timeout SECONDS] [--prefix NAME]"
                     " [--window BYTES] [--rate N] [--expect-moved N]"
                     " [--allow-remote-failures] [--max-local-gap SECONDS] [--cross-node]\n");
        return 2;
    }
    o.settings.port = o.port;
    std::vector<hostile::outcome> outcomes(o.hostile.size());
    std::vector<std::thread> peers;
    for (std::size_t i = 0; i < o.hostile.size(); ++i)
        peers.emplace_back([&, i] { outcomes[i] = hostile::play(o.hostile[i], o.settings); });
    run load(o);
    bool ok = load.go();
    load.report();
    for (std::size_t i = 0; i < peers.size(); ++i) {
        peers[i].join();
        std::printf("%s: %s\n", o.hostile[i].c_str(), outcomes[i].what.c_str());
        ok = ok && outcomes[i].ok;
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
