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
//
// --body sends every body at that size instead of random ones; clients are named prefix + i;
// each keeps at most --window bytes queued and unsent; --max-value and --max-buffered
// are the relay's limits, which the hostile peers' expected failures depend on.
#include "hostile.hpp"
#include "load_packets.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct options {
    int port = 0;
    std::size_t clients = 8, packets = 1000;
    std::size_t window = 16384; // most bytes a client has queued and not yet sent
    load::shape shape;
    std::vector<std::string> hostile;
    hostile::settings settings;
    double timeout = 60;
};

bool parse_options(int argc, char **argv, options &o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        const std::size_t number = std::strtoull(value.c_str(), nullptr, 10);
        if (arg == "--port")
            o.port = std::atoi(value.c_str());
        else if (arg == "--clients")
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
        else if (arg == "--hostile") {
            for (std::size_t at = 0; at <= value.size();) {
                const std::size_t comma = std::min(value.find(',', at), value.size());
                o.hostile.push_back(value.substr(at, comma - at));
                at = comma + 1;
            }
        } else
            return false;
    }
    return argc % 2 == 1 && o.port > 0 && o.clients > 0;
}

// One well-behaved client: its socket, what it has still to send and what it has received.
struct client {
    int fd = -1;
    mesk::packet_reader reader;
    mesk::output_queue out;
    bool ready = false;                  // its own greeting came back: it is registered
    std::size_t next = 0;                // index of its next packet
    std::vector<std::uint64_t> sent_to;  // packets sent to each client
    std::vector<std::uint64_t> got_from; // packets received from each client
};

class run {
  public:
    explicit run(const options &o) : o_(o), clients_(o.clients) {
        sent_at_.resize(o.clients * o.packets);
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            client &c = clients_[i];
            c.fd = hostile::connect_to(o.port, false);
            c.sent_to.assign(o.clients, 0);
            c.got_from.assign(o.clients, 0);
            // Registers, then greets itself: once the greeting is back, packets for it arrive.
            const std::string name = load::client_name(o.shape, i);
            (void)c.out.append(mesk::packet_builder().routing(':', "_source", name));
            (void)c.out.append(mesk::packet_builder()
                                   .routing(':', "_source", name)
                                   .routing(':', "_target", name)
                                   .method("_echo"));
        }
    }

    // Runs to the end or the timeout; true when everything arrived intact and in order.
    bool go() {
        const clock_type::time_point start = clock_type::now();
        const clock_type::time_point give_up =
            start + std::chrono::milliseconds(static_cast<long long>(o_.timeout * 1000));
        const std::uint64_t expected = o_.clients * o_.packets;
        while (delivered_ < expected && faults_ == 0 && clock_type::now() < give_up) {
            if (std::all_of(clients_.begin(), clients_.end(),
                            [](const client &c) { return c.ready; }))
                for (std::size_t i = 0; i < clients_.size(); ++i)
                    top_up(i);
            std::vector<pollfd> fds;
            for (const client &c : clients_)
                fds.push_back(
                    {c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
            if (::poll(fds.data(), fds.size(), 100) < 0) break;
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                if (fds[i].revents & POLLOUT) write_some(clients_[i]);
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_some(i);
            }
        }
        seconds_ = std::chrono::duration<double>(clock_type::now() - start).count();
        for (std::size_t s = 0; s < clients_.size(); ++s)
            for (std::size_t r = 0; r < clients_.size(); ++r)
                if (clients_[s].sent_to[r] != clients_[r].got_from[s]) ++lost_pairs_;
        if (delivered_ < expected && faults_ == 0)
            std::printf("timed out after %.1f s\n", seconds_);
        return delivered_ == expected && faults_ == 0 && lost_pairs_ == 0;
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
        std::printf("%.3f s, %.0f packets/s, %.1f MB/s of packets\n", seconds_,
                    double(delivered_) / seconds_, double(bytes_) / seconds_ / 1e6);
        std::printf("latency us: p50 %.0f p90 %.0f p99 %.0f max %.0f\n", at(0.5) * 1e6,
                    at(0.9) * 1e6, at(0.99) * 1e6, l.empty() ? 0.0 : l.back() * 1e6);
    }

  private:
    // Keeps up to a window of bytes queued, so latency measures the relay, not the queue.
    void top_up(std::size_t sender) {
        client &c = clients_[sender];
        while (c.out.size() < o_.window && c.next < o_.packets) {
            const load::planned p = load::plan(o_.shape, o_.clients, sender, c.next);
            const std::uint64_t seq = c.sent_to[p.target]++;
            sent_at_[sender * o_.packets + c.next] = clock_type::now();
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
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                fault(receiver, "connection lost");
            return;
        }
        c.reader.feed({chunk, static_cast<std::size_t>(n)});
        while (std::optional<mesk::packet> p = c.reader.next())
            check(receiver, *p, c.reader.bytes());
        if (c.reader.status()) fault(receiver, c.reader.status().reason());
    }

    void check(std::size_t receiver, const mesk::packet &p, std::string_view bytes) {
        client &c = clients_[receiver];
        if (p.method == "_echo") {
            c.ready = true;
            return;
        }
        const std::optional<load::identity> id =
            load::identify(o_.shape, p, o_.clients, o_.packets);
        if (!id) return fault(receiver, ("unexpected " + p.method).c_str());
        if (bytes != load::render(o_.shape, o_.clients, id->sender, id->index, id->seq))
            return fault(receiver, "packet damaged");
        if (id->seq != c.got_from[id->sender]++) return fault(receiver, "packet out of order");
        ++delivered_;
        bytes_ += bytes.size();
        latencies_.push_back(std::chrono::duration<double>(
                                 clock_type::now() - sent_at_[id->sender * o_.packets + id->index])
                                 .count());
    }

    void fault(std::size_t receiver, const char *what) {
        if (faults_++ < 10) std::printf("client %zu: %s\n", receiver, what);
    }

    const options &o_;
    std::vector<client> clients_;
    std::vector<clock_type::time_point> sent_at_;
    std::vector<double> latencies_;
    std::uint64_t delivered_ = 0, faults_ = 0, bytes_ = 0;
    std::size_t lost_pairs_ = 0;
    double seconds_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: mesk_relay_load --port N [--clients N] [--packets N] [--seed N]"
                     " [--max-body BYTES] [--body BYTES] [--hostile LIST]"
                     " [--drip-bytes N] [--max-value BYTES] [--max-buffered BYTES]"
                     " [--timeout SECONDS] [--prefix NAME] [--window BYTES]\n");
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
