// Socket-level checks of a relay (mesk_relay), one scenario per run:
//
//   mesk_relay_probe --port N burst [--warmup 300] [--bursts 300] [--median-ms 1]
//       One client sends another packets through the relay, each answered, then bursts of two
//       packets written one after the other, each burst answered; fails unless the median time
//       from the first write to the second packet's arrival is under --median-ms.
//   mesk_relay_probe --port N crowd [--connections 100] [--seconds 3]
//       Holds that many connections open for that long, counting those the relay closes, then
//       closes them all; fails unless a new client is then served (its greeting comes back).
//   mesk_relay_probe --port N drip [--connections 300] [--timeout 2] -- PROGRAM [ARG...]
//       Each connection sends a packet one byte per second while PROGRAM (a load run) goes on;
//       fails unless every connection is cut off between --timeout and --timeout + 3 seconds
//       after its first byte, and PROGRAM succeeds.
//   mesk_relay_probe --port N quiet [--connections 50] [--timeout 1]
//       Holds that many connections, sending nothing, while another sends a packet every 200 ms;
//       fails unless every quiet one is cut off at --timeout seconds or later (within 3 s) and
//       the other is served throughout.
//   mesk_relay_probe --port N idle [--connections 10000] -- PROGRAM [ARG...]
//       Holds that many connections, sending nothing, while PROGRAM runs; fails unless PROGRAM
//       succeeds and the relay kept every one of them open.
//   mesk_relay_probe --ports N,N,... race [--names 100]
//       Relays of one cluster: for each name, one connection to every relay registers it, all
//       the registrations written before any answer is read; fails unless each name has
//       exactly one winner (its greeting to itself comes back) and every other connection is
//       told the name is taken (_failure_alias_unavailable), and unless a packet from another
//       client, on the first relay, then reaches each winner.
// PROGRAM is given "--port N" before its own arguments.
//
// The probe raises its own descriptor limit to the hard limit; TCP_NODELAY is set on every
// connection.
#include <mesk.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

struct options {
    int port = 0;
    std::string scenario;
    std::size_t connections = 0, warmup = 300, bursts = 300;
    double seconds = 3, timeout = 2, median_ms = 1;
    std::vector<char *> program; // the command run alongside, null-terminated
    std::vector<int> ports;      // --ports: relays of one cluster
    std::size_t names = 100;
};

bool parse_options(int argc, char **argv, options &o) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i)
                o.program.push_back(argv[i]);
            break;
        }
        if (arg.rfind("--", 0) != 0) {
            o.scenario = arg;
            continue;
        }
        if (i + 1 == argc) return false;
        const char *value = argv[++i];
        const double number = std::atof(value);
        if (arg == "--port")
            o.port = std::atoi(value);
        else if (arg == "--ports") {
            for (const char *at = value; *at;) {
                o.ports.push_back(std::atoi(at));
                at = std::strchr(at, ',');
                at = at ? at + 1 : "";
            }
            if (!o.ports.empty()) o.port = o.ports.front();
        } else if (arg == "--names")
            o.names = std::size_t(number);
        else if (arg == "--connections")
            o.connections = std::size_t(number);
        else if (arg == "--warmup")
            o.warmup = std::size_t(number);
        else if (arg == "--bursts")
            o.bursts = std::size_t(number);
        else if (arg == "--seconds")
            o.seconds = number;
        else if (arg == "--timeout")
            o.timeout = number;
        else if (arg == "--median-ms")
            o.median_ms = number;
        else
            return false;
    }
    if (!o.program.empty()) o.program.push_back(nullptr);
    return o.port > 0 && !o.scenario.empty();
}

void raise_descriptor_limit() {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
        l.rlim_cur = l.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &l);
    }
}

// A blocking connection to the relay, closed on exec; -1 if it fails.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string render(const mesk::packet_builder &b) {
    std::string out;
    (void)b.append_to(out);
    return out;
}

std::string message(std::string_view from, std::string_view to, std::string_view body) {
    return render(mesk::packet_builder()
                      .routing(':', "_source", from)
                      .routing(':', "_target", to)
                      .method("_message")
                      .body(body));
}

// A client reading packets off a blocking socket.
struct client {
    int fd = -1;
    mesk::packet_reader reader;

    // The next packet, or nothing when the connection ends, fails or waits too long.
    std::optional<mesk::packet> next() {
        for (;;) {
            if (std::optional<mesk::packet> p = reader.next()) return p;
            if (reader.status()) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            reader.feed({chunk, std::size_t(n)});
        }
    }

    // Registers `name` and waits for its greeting to itself to come back.
    bool join(int port, std::string_view name) {
        fd = connect_to(port);
        if (fd < 0) return false;
        const std::string hello = render(mesk::packet_builder().routing(':', "_source", name));
        if (!send_all(fd, hello + message(name, name, "hello"))) return false;
        const std::optional<mesk::packet> p = next();
        return p && p->body == "hello";
    }
};

int burst(const options &o) {
    client a, b;
    if (!a.join(o.port, "probe_a") || !b.join(o.port, "probe_b")) {
        std::printf("could not join the relay\n");
        return 1;
    }
    // Each packet is answered, as in a conversation: the receiver's replies carry its
    // acknowledgements, so its system delays those it has nothing to send with.
    const std::string answer = message("probe_b", "probe_a", "back");
    const auto answered = [&] {
        const std::optional<mesk::packet> r = send_all(b.fd, answer) ? a.next() : std::nullopt;
        return r && r->body == "back";
    };
    for (std::size_t i = 0; i < o.warmup; ++i) {
        const std::optional<mesk::packet> p =
            send_all(a.fd, message("probe_a", "probe_b", "warm")) ? b.next() : std::nullopt;
        if (!p || p->body != "warm" || !answered()) {
            std::printf("warm-up packet %zu lost\n", i);
            return 1;
        }
    }
    const std::string first = message("probe_a", "probe_b", "one"),
                      second = message("probe_a", "probe_b", "two");
    std::vector<double> ms;
    for (std::size_t i = 0; i < o.bursts; ++i) {
        const clock_type::time_point start = clock_type::now();
        // Two writes, the second once the relay has likely read the first, so it forwards
        // them in two sends.
        if (!send_all(a.fd, first)) return 1;
        while (seconds_since(start) < 100e-6) {
        }
        if (!send_all(a.fd, second)) return 1;
        const std::optional<mesk::packet> p = b.next(), q = p ? b.next() : std::nullopt;
        if (!q || p->body != "one" || q->body != "two") {
            std::printf("burst %zu lost or reordered\n", i);
            return 1;
        }
        ms.push_back(seconds_since(start) * 1e3);
        if (!answered()) {
            std::printf("answer to burst %zu lost\n", i);
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const auto slow = std::count_if(ms.begin(), ms.end(), [](double m) { return m > 30; });
    std::printf("%zu bursts of two packets: median %.3f ms, p90 %.3f ms, max %.3f ms, %ld over "
                "30 ms\n",
                ms.size(), median, ms[ms.size() * 9 / 10], ms.back(), long(slow));
    return median < o.median_ms ? 0 : 1;
}

// Whether the relay has closed `fd`: its end of input or a reset is waiting.
bool closed_by_peer(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

int crowd(const options &o) {
    std::vector<int> fds;
    for (std::size_t i = 0; i < o.connections; ++i) {
        const int fd = connect_to(o.port);
        if (fd >= 0) fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    const auto refused = std::count_if(fds.begin(), fds.end(), closed_by_peer);
    std::printf("%zu of %zu connections made, %ld closed by the relay\n", fds.size(), o.connections,
                long(refused));
    for (int fd : fds)
        ::close(fd);
    // Served again once descriptors are free: the sweep resumes accepting within 250 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    client c;
    const bool served = c.join(o.port, "after_crowd");
    std::printf("a client after the crowd is %s\n", served ? "served" : "not served");
    return served ? 0 : 1;
}

pid_t start(const options &o) {
    if (o.program.empty()) return -1;
    // The program is told the relay's port first.
    std::string port = std::to_string(o.port), flag = "--port";
    std::vector<char *> argv = {o.program[0], flag.data(), port.data()};
    argv.insert(argv.end(), o.program.begin() + 1, o.program.end());
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        std::perror("mesk_relay_probe: exec");
        std::_Exit(127);
    }
    return pid;
}

// Whether the program started succeeded; one not started fails.
bool succeeded(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

int drip(const options &o) {
    struct dripper {
        int fd;
        std::string packet;
        std::size_t sent = 0;
        clock_type::time_point first;
        double cut_after = -1; // seconds from the first byte to the cut; -1 while open
    };
    std::vector<dripper> drippers;
    for (std::size_t i = 0; i < o.connections; ++i) {
        const int fd = connect_to(o.port);
        if (fd < 0) {
            std::printf("connection %zu failed\n", i);
            return 1;
        }
        const std::string name = "drip" + std::to_string(i);
        drippers.push_back({fd,
                            render(mesk::packet_builder().routing(':', "_source", name)) +
                                message(name, name, std::string(64, 'x')),
                            0,
                            {}});
    }
    const clock_type::time_point begin = clock_type::now();
    pid_t pid = -1;
    std::size_t open = drippers.size();
    for (int second = 0; open > 0 && seconds_since(begin) < o.timeout + 6; ++second) {
        for (dripper &d : drippers) {
            if (d.cut_after >= 0 || d.sent == d.packet.size()) continue;
            if (d.sent == 0) d.first = clock_type::now();
            if (::send(d.fd, d.packet.data() + d.sent, 1, MSG_NOSIGNAL) == 1) ++d.sent;
        }
        if (second == 0) pid = start(o); // served while the drips go on
        const clock_type::time_point tick = begin + std::chrono::seconds(second + 1);
        while (open > 0 && clock_type::now() < tick) {
            std::vector<pollfd> fds;
            for (const dripper &d : drippers)
                if (d.cut_after < 0) fds.push_back({d.fd, POLLIN, 0});
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(tick - clock_type::now());
            if (::poll(fds.data(), fds.size(), int(std::max<long long>(1, left.count()))) <= 0)
                continue;
            for (dripper &d : drippers)
                if (d.cut_after < 0 && closed_by_peer(d.fd)) {
                    d.cut_after = seconds_since(d.first);
                    --open;
                }
        }
    }
    const bool served = o.program.empty() || succeeded(pid);
    std::size_t early = 0, late = 0, never = 0;
    double first_cut = 1e9, last_cut = 0;
    for (const dripper &d : drippers) {
        ::close(d.fd);
        if (d.cut_after < 0) {
            ++never;
            continue;
        }
        first_cut = std::min(first_cut, d.cut_after);
        last_cut = std::max(last_cut, d.cut_after);
        early += d.cut_after < o.timeout - 0.1;
        late += d.cut_after > o.timeout + 3;
    }
    std::printf("%zu dripping connections: cut after %.2f to %.2f s (%zu early, %zu late, %zu "
                "never); the load run %s\n",
                drippers.size(), first_cut, last_cut, early, late, never,
                served ? "succeeded" : "failed");
    return served && early == 0 && late == 0 && never == 0 ? 0 : 1;
}

int quiet(const options &o) {
    std::vector<int> fds;
    for (std::size_t i = 0; i < o.connections; ++i) {
        const int fd = connect_to(o.port);
        if (fd < 0) {
            std::printf("connection %zu failed\n", i);
            return 1;
        }
        fds.push_back(fd);
    }
    const clock_type::time_point begin = clock_type::now();
    client talker;
    if (!talker.join(o.port, "talker")) {
        std::printf("could not join the relay\n");
        return 1;
    }
    // The talker sends itself a packet every 200 ms until the quiet ones are due, and past.
    std::vector<double> cut(fds.size(), -1);
    bool talked = true;
    while (seconds_since(begin) < o.timeout + 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::optional<mesk::packet> p =
            send_all(talker.fd, message("talker", "talker", "still here")) ? talker.next()
                                                                           : std::nullopt;
        talked = talked && p && p->body == "still here";
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (cut[i] < 0 && closed_by_peer(fds[i])) cut[i] = seconds_since(begin);
    }
    const auto early = std::count_if(cut.begin(), cut.end(),
                                     [&](double t) { return t >= 0 && t < o.timeout - 0.1; });
    const auto never = std::count(cut.begin(), cut.end(), -1.0);
    std::printf("%zu quiet connections: %ld cut early, %ld not cut; the talker %s\n", fds.size(),
                long(early), long(never), talked ? "was served throughout" : "was cut off");
    for (int fd : fds)
        ::close(fd);
    return talked && early == 0 && never == 0 ? 0 : 1;
}

int idle(const options &o) {
    std::vector<int> fds;
    for (std::size_t i = 0; i < o.connections; ++i) {
        const int fd = connect_to(o.port);
        if (fd < 0) {
            std::printf("connection %zu failed: %s\n", i, std::strerror(errno));
            break;
        }
        fds.push_back(fd);
    }
    const clock_type::time_point begin = clock_type::now();
    const bool served = fds.size() == o.connections && succeeded(start(o));
    const auto closed = std::count_if(fds.begin(), fds.end(), closed_by_peer);
    std::printf("%zu idle connections held for %.1f s, %ld closed by the relay; the load run %s\n",
                fds.size(), seconds_since(begin), long(closed), served ? "succeeded" : "failed");
    for (int fd : fds)
        ::close(fd);
    return served && closed == 0 ? 0 : 1;
}

int race(const options &o) {
    struct contender {
        client c;
        std::size_t name = 0;
    };
    std::vector<contender> all;
    const auto name_of = [](std::size_t i) { return "race" + std::to_string(i); };
    for (std::size_t i = 0; i < o.names; ++i)
        for (int port : o.ports) {
            contender k;
            k.name = i;
            k.c.fd = connect_to(port);
            if (k.c.fd < 0) {
                std::printf("could not connect to port %d\n", port);
                return 1;
            }
            all.push_back(std::move(k));
        }
    for (contender &k : all) {
        const std::string name = name_of(k.name);
        send_all(k.c.fd, render(mesk::packet_builder().routing(':', "_source", name)) +
                             message(name, name, "mine"));
    }
    std::vector<int> winners(o.names, 0), losers(o.names, 0);
    std::vector<client *> winner(o.names, nullptr);
    std::size_t confused = 0;
    for (contender &k : all) {
        const std::optional<mesk::packet> p = k.c.next();
        if (p && p->body == "mine") {
            ++winners[k.name];
            winner[k.name] = &k.c;
        } else if (p && p->method == "_failure_alias_unavailable" &&
                   p->entity_value("_nick") == std::string_view(name_of(k.name)))
            ++losers[k.name];
        else
            ++confused;
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < o.names; ++i)
        wrong += winners[i] != 1 || losers[i] != int(o.ports.size()) - 1;
    client checker;
    std::size_t reached = 0;
    if (checker.join(o.ports.front(), "race_checker"))
        for (std::size_t i = 0; i < o.names; ++i) {
            if (!winner[i]) continue;
            send_all(checker.fd, message("race_checker", name_of(i), "to the winner"));
            const std::optional<mesk::packet> p = winner[i]->next();
            reached += p && p->body == "to the winner";
        }
    std::printf("%zu names raced on %zu relays: %zu without exactly one winner, %zu answers"
                " neither a win nor the name-taken reply, %zu winners reached\n",
                o.names, o.ports.size(), wrong, confused, reached);
    for (contender &k : all)
        ::close(k.c.fd);
    ::close(checker.fd);
    return wrong == 0 && confused == 0 && reached == o.names ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: mesk_relay_probe --port N burst|crowd|drip|quiet|idle [OPTION...]"
                     " | --ports N,N,... race [--names N]"
                     " [-- PROGRAM ARG...]\n");
        return 2;
    }
    raise_descriptor_limit();
    if (o.scenario == "burst") return burst(o);
    if (o.scenario == "crowd") return crowd(o);
    if (o.scenario == "drip") return drip(o);
    if (o.scenario == "idle") return idle(o);
    if (o.scenario == "quiet") return quiet(o);
    if (o.scenario == "race") return race(o);
    std::fprintf(stderr, "mesk_relay_probe: no scenario %s\n", o.scenario.c_str());
    return 2;
}
