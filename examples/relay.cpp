// A relay over TCP: forwards packets between the connections on a loopback port by their
// "_target" routing variable (see relay.hpp). One thread and one event loop over non-blocking
// sockets, on epoll where the system has it (Linux; define MESK_RELAY_POLL for the portable
// ppoll loop); SIGINT or SIGTERM stop it cleanly, after one last attempt to send what is queued.
// `mesk_relay --help` lists the options.
//
// Every connection has TCP_NODELAY, so a packet is sent when it is queued rather than held
// back until the one before it is acknowledged. A connection past --max-connections is
// accepted and closed at once; so is one that comes when descriptors have run out (EMFILE,
// ENFILE), on a descriptor kept in reserve for that, and without one accepting pauses until a
// connection closes: the loop never spins on a listener it cannot serve. A connection that
// neither sends nor receives a byte for --idle-timeout seconds, or takes longer than
// --head-timeout seconds from the first byte of a packet to its end, is closed. Timeouts are
// checked four times a second over all connections, so a wakeup costs the same however many
// connections are idle.
//
// With --redis HOST:PORT and --node NAME the relay is one node of a cluster: names are
// registered across the nodes, and packets for a name held on another node are carried there
// through Redis (see relay_redis.hpp). Without them it is a relay alone, as above.
#include "relay.hpp"
#include "relay_redis.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__) && !defined(MESK_RELAY_POLL)
#include <sys/epoll.h>
#define MESK_RELAY_EPOLL 1
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

volatile sig_atomic_t stop_requested = 0;
void request_stop(int) {
    stop_requested = 1;
}

struct options {
    int port = 4404;
    std::string port_file;
    relay::limits limits;
    std::size_t max_connections = 10000;
    double idle_timeout = 300; // seconds without a byte received or sent; 0: none
    double head_timeout = 60;  // seconds from a packet's first byte to its end; 0: none
    bool stats = false;
    std::optional<relay::redis_settings> cluster; // with --redis and --node
};

struct counters {
    std::uint64_t received = 0, reads = 0, sent = 0, connections = 0, malformed = 0, overfull = 0,
                  refused = 0, idle_timeouts = 0, head_timeouts = 0, peak_connections = 0;
};

const auto linger_time = std::chrono::seconds(1);
const auto sweep_period = std::chrono::milliseconds(250);

struct option_row {
    const char *name, *value, *what;
};

const option_row option_rows[] = {
    {"--port", "N", "TCP port on 127.0.0.1 (default 4404; 0 takes any free port)"},
    {"--port-file", "PATH", "write the port there once listening"},
    {"--max-value", "BYTES", "longest value or body a packet may hold (default 1048576)"},
    {"--max-buffered", "BYTES", "most bytes held for one unfinished packet (default 16777216)"},
    {"--max-queued", "BYTES",
     "most bytes queued for one connection; past it the connection is"
     " dropped (default 4194304)"},
    {"--max-connections", "N",
     "connections served at once; more are closed at once (default"
     " 10000)"},
    {"--idle-timeout", "SECONDS",
     "close a connection with nothing received or sent that long (default"
     " 300; 0: never)"},
    {"--head-timeout", "SECONDS",
     "close a connection whose packet is unfinished that long after"
     " its first byte (default 60; 0: never)"},
    {"--redis", "HOST:PORT", "join a cluster of relays sharing this Redis (needs --node)"},
    {"--node", "NAME", "this relay's name in the cluster, unique among its nodes"},
    {"--name-ttl", "MS",
     "how long a name outlives a node that stops refreshing it (default"
     " 10000)"},
    {"--redis-password-file", "PATH", "authenticate to Redis with the password in that file"},
    {"--stats", nullptr, "print counters, peak resident memory and CPU time on exit"},
    {"--help", nullptr, "print this help and exit"},
};

void print_help(FILE *to) {
    std::fprintf(to, "usage: mesk_relay [PORT] [OPTION...]\n"
                     "Forwards packets between TCP connections by their _target.\n\n");
    for (const option_row &row : option_rows) {
        const std::string left =
            std::string(row.name) + (row.value ? std::string(" ") + row.value : "");
        std::fprintf(to, "  %-25s %s\n", left.c_str(), row.what);
    }
}

// A whole decimal number of `value`, or false.
bool number_of(const char *value, std::size_t &out) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || value[0] == '-') return false;
    out = static_cast<std::size_t>(n);
    return true;
}

bool seconds_of(const char *value, double &out) {
    char *end = nullptr;
    const double d = std::strtod(value, &end);
    if (end == value || *end != '\0' || !(d >= 0) || d > 1e9) return false;
    out = d;
    return true;
}

// HOST:PORT into the settings, or false.
bool address_of(const std::string &value, relay::redis_settings &s) {
    const std::size_t colon = value.rfind(':');
    std::size_t port = 0;
    if (colon == std::string::npos || colon == 0 || !number_of(value.c_str() + colon + 1, port) ||
        port == 0 || port > 65535)
        return false;
    s.host = value.substr(0, colon);
    s.port = int(port);
    return true;
}

// The first line of the file, or false.
bool first_line_of(const char *path, std::string &out) {
    std::ifstream in(path);
    return bool(std::getline(in, out)) && !out.empty();
}

int parse_relay_options(int argc, char **argv, options &o, relay::redis_settings &cluster,
                        bool &redis);

// 1: run, 0: exit with success (--help), -1: a bad command line.
int parse_options(int argc, char **argv, options &o) {
    relay::redis_settings cluster;
    bool redis = false;
    const int parsed = parse_relay_options(argc, argv, o, cluster, redis);
    if (parsed <= 0) return parsed;
    if (redis != !cluster.node.empty()) return -1; // one without the other
    if (redis) {
        // A packet as long as a stream may hold comes from the bus whole, in its frame.
        cluster.max_reply = o.limits.reader.max_buffered + 65536;
        cluster.max_outstanding = std::max(cluster.max_outstanding, 2 * cluster.max_reply);
        o.cluster = cluster;
    }
    return 1;
}

int parse_relay_options(int argc, char **argv, options &o, relay::redis_settings &cluster,
                        bool &redis) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return 0;
        if (arg == "--stats") {
            o.stats = true;
            continue;
        }
        std::size_t number = 0;
        if (i == 1 && arg.rfind("-", 0) != 0) { // the port alone, as in `mesk_relay 4404`
            if (!number_of(argv[i], number) || number > 65535) return -1;
            o.port = static_cast<int>(number);
            continue;
        }
        if (i + 1 == argc) return -1;
        const char *value = argv[++i];
        bool good = true;
        if (arg == "--port-file")
            o.port_file = value;
        else if (arg == "--redis")
            good = redis = address_of(value, cluster);
        else if (arg == "--node")
            good = !(cluster.node = value).empty();
        else if (arg == "--redis-password-file")
            good = first_line_of(value, cluster.password);
        else if (arg == "--name-ttl")
            good = number_of(value, number) && number >= 100 &&
                   (cluster.name_ttl = std::chrono::milliseconds(number), true);
        else if (arg == "--idle-timeout")
            good = seconds_of(value, o.idle_timeout);
        else if (arg == "--head-timeout")
            good = seconds_of(value, o.head_timeout);
        else if (!number_of(value, number))
            return -1;
        else if (arg == "--port")
            good = number <= 65535 && (o.port = static_cast<int>(number), true);
        else if (arg == "--max-value")
            o.limits.reader.max_value = number;
        else if (arg == "--max-buffered")
            o.limits.reader.max_buffered = number;
        else if (arg == "--max-queued")
            o.limits.max_queued = number;
        else if (arg == "--max-connections")
            good = number > 0 && (o.max_connections = number, true);
        else
            return -1;
        if (!good) return -1;
    }
    return 1;
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Listens on the loopback address; returns the socket and puts the port in `port`.
int listen_on(int &port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("mesk_relay");
        std::exit(2);
    }
    set_nonblocking(fd);
    port = ntohs(address.sin_port);
    return fd;
}

// What a wait found on one descriptor.
struct ready {
    int fd;
    bool readable; // input, end of input or an error: a read tells which
    bool writable;
};

enum : unsigned {
    want_read = 1,
    want_write = 2
};

#ifdef MESK_RELAY_EPOLL
// Descriptors watched with epoll: a wait costs what the ready descriptors cost.
class poller {
  public:
    static constexpr const char *name = "epoll";

    poller() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (epoll_ < 0) {
            std::perror("mesk_relay: epoll_create1");
            std::exit(2);
        }
    }
    ~poller() { ::close(epoll_); }
    poller(const poller &) = delete;
    poller &operator=(const poller &) = delete;

    void add(int fd, unsigned interest) { control(EPOLL_CTL_ADD, fd, interest); }
    void change(int fd, unsigned interest) { control(EPOLL_CTL_MOD, fd, interest); }
    void remove(int fd) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

    // Waits up to `timeout_ms` with `signals` as the signal mask; false on a failure other
    // than a signal.
    bool wait(int timeout_ms, const sigset_t &signals, std::vector<ready> &out) {
        out.clear();
        const int n = ::epoll_pwait(epoll_, events_, max_events, timeout_ms, &signals);
        if (n < 0) return errno == EINTR;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t e = events_[i].events;
            out.push_back({events_[i].data.fd, (e & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0,
                           (e & EPOLLOUT) != 0});
        }
        return true;
    }

  private:
    static constexpr int max_events = 256;

    void control(int op, int fd, unsigned interest) {
        epoll_event e{};
        e.events =
            ((interest & want_read) ? EPOLLIN : 0u) | ((interest & want_write) ? EPOLLOUT : 0u);
        e.data.fd = fd;
        ::epoll_ctl(epoll_, op, fd, &e);
    }

    int epoll_;
    epoll_event events_[max_events];
};
#else
// Descriptors watched with ppoll, for systems without epoll: a wait costs one entry per
// connection.
class poller {
  public:
    static constexpr const char *name = "ppoll";

    void add(int fd, unsigned interest) {
        if (slot_.size() <= std::size_t(fd)) slot_.resize(std::size_t(fd) + 1, none);
        slot_[std::size_t(fd)] = fds_.size();
        fds_.push_back({fd, events_of(interest), 0});
    }
    void change(int fd, unsigned interest) {
        fds_[slot_[std::size_t(fd)]].events = events_of(interest);
    }
    void remove(int fd) {
        const std::size_t at = slot_[std::size_t(fd)];
        fds_[at] = fds_.back();
        slot_[std::size_t(fds_[at].fd)] = at;
        fds_.pop_back();
        slot_[std::size_t(fd)] = none;
    }

    bool wait(int timeout_ms, const sigset_t &signals, std::vector<ready> &out) {
        out.clear();
        const timespec t{timeout_ms / 1000, long(timeout_ms % 1000) * 1000000};
        if (::ppoll(fds_.data(), fds_.size(), &t, &signals) < 0) return errno == EINTR;
        for (const pollfd &p : fds_)
            if (p.revents != 0)
                out.push_back({p.fd, (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0,
                               (p.revents & POLLOUT) != 0});
        return true;
    }

  private:
    static constexpr std::size_t none = ~std::size_t{0};
    static short events_of(unsigned interest) {
        return static_cast<short>(((interest & want_read) ? POLLIN : 0) |
                                  ((interest & want_write) ? POLLOUT : 0));
    }
    std::vector<pollfd> fds_;
    std::vector<std::size_t> slot_; // index in fds_ by descriptor
};
#endif

// A connection's state besides its stream and queue (which the router keeps). One being closed,
// after a failure or because its peer closed, is lingering: its queue is sent, its input read
// and dropped, until both sides are closed or the linger time ends, so that a failure is not
// lost to the reset that unread input would cause.
struct connection_state {
    bool open = false;
    unsigned interest = 0;
    clock_type::time_point last_active;  // when a byte last came or went
    clock_type::time_point packet_since; // when the unfinished packet began, if in_packet
    bool in_packet = false;
    bool lingering = false;
    clock_type::time_point linger_until;
    bool ended = false; // the peer has closed its side
    bool shut = false;  // so has the relay, once the queue was sent
};

class server final : relay::watcher {
  public:
    explicit server(const options &o)
        : o_(o), cluster_(o.cluster ? std::make_unique<relay::redis_directory>(
                                          *o.cluster, static_cast<relay::watcher &>(*this))
                                    : nullptr),
          router_(o.limits, cluster_.get()), reserve_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
        if (cluster_) cluster_->attach(router_);
    }

    // Serves until SIGINT or SIGTERM; `signals` is the mask to wait with.
    void run(int listener, const sigset_t &signals) {
        listener_ = listener;
        poller_.add(listener, want_read);
        clock_type::time_point sweep_at = clock_type::now() + sweep_period;
        std::vector<ready> events;
        while (!stop_requested) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(sweep_at - clock_type::now());
            if (!poller_.wait(int(std::max<long long>(0, wait.count()) + 1), signals, events)) {
                std::perror("mesk_relay: wait");
                break;
            }
            now_ = clock_type::now();
            bool incoming = false;
            for (const ready &r : events) {
                if (r.fd == listener) {
                    incoming = true;
                    continue;
                }
                if (cluster_ && cluster_->owns(r.fd)) {
                    cluster_->ready(r.fd, r.readable, r.writable);
                    continue;
                }
                if (!is_open(r.fd)) continue; // closed earlier in this round
                if (r.readable) read_from(r.fd);
                if (r.writable && is_open(r.fd)) flush(r.fd);
            }
            if (cluster_) {
                cluster_->tick(now_);
                cluster_->flush();
            }
            for (int c : router_.take_touched())
                if (is_open(c)) flush(c);
            if (incoming) accept_all();
            if (now_ >= sweep_at) {
                sweep();
                sweep_at = now_ + sweep_period;
            }
        }
        for (int c = 0; c < int(state_.size()); ++c) {
            if (!is_open(c)) continue;
            (void)write_some(c); // what the socket takes now; the rest is dropped with it
            router_.close(c);    // its name is given up at once, not left to expire
            ::close(c);
        }
        if (cluster_) cluster_->flush();
    }

    const counters &totals() const { return totals_; }
    const relay::redis_directory *cluster() const { return cluster_.get(); }

  private:
    void watch(int fd, unsigned interest) override {
        const unsigned mine = ((interest & relay::watch_read) ? unsigned(want_read) : 0u) |
                              ((interest & relay::watch_write) ? unsigned(want_write) : 0u);
        if (watched_.insert(fd).second)
            poller_.add(fd, mine);
        else
            poller_.change(fd, mine);
    }
    void unwatch(int fd) override {
        if (watched_.erase(fd) != 0) poller_.remove(fd);
    }

    bool is_open(int c) const {
        return c >= 0 && std::size_t(c) < state_.size() && state_[std::size_t(c)].open;
    }
    connection_state &state(int c) { return state_[std::size_t(c)]; }

    void accept_all() {
        for (;;) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if ((errno == EMFILE || errno == ENFILE) && refuse_with_reserve()) continue;
                // No descriptor to accept with, or the system short of memory: accepting
                // pauses until a connection closes or the next sweep.
                pause_accepting();
                return;
            }
            if (open_ >= o_.max_connections) {
                ::close(c);
                ++totals_.refused;
                continue;
            }
            open_connection(c);
        }
    }

    // Accepts the next connection on the reserved descriptor and closes it, so the peer learns
    // at once that it is not served; false without a reserve.
    bool refuse_with_reserve() {
        if (reserve_ < 0) return false;
        ::close(reserve_);
        const int c = ::accept(listener_, nullptr, nullptr);
        const int failure = c < 0 ? errno : 0;
        if (c >= 0) {
            ::close(c);
            ++totals_.refused;
        }
        reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        return c >= 0 || failure == ECONNABORTED || failure == EINTR;
    }

    void pause_accepting() {
        if (!accepting_) return;
        accepting_ = false;
        poller_.change(listener_, 0);
    }

    void resume_accepting() {
        if (accepting_) return;
        if (reserve_ < 0) reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        accepting_ = true;
        poller_.change(listener_, want_read);
    }

    void open_connection(int c) {
        set_nonblocking(c);
        const int yes = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (state_.size() <= std::size_t(c)) state_.resize(std::size_t(c) + 1);
        connection_state &k = state(c);
        k = connection_state{};
        k.open = true;
        k.interest = want_read;
        k.last_active = now_;
        poller_.add(c, want_read);
        router_.open(c);
        ++open_;
        ++totals_.connections;
        if (open_ > totals_.peak_connections) totals_.peak_connections = open_;
    }

    void read_from(int c) {
        connection_state &k = state(c);
        // A sound stream's bytes are received straight into its reader; a lingering one's are
        // read and dropped.
        char *const into = k.lingering ? chunk_.data() : router_.prepare(c, chunk_.size());
        const ssize_t got = ::recv(c, into, chunk_.size(), 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (got < 0) return drop(c); // reset: the peer has gone
        k.last_active = now_;
        if (k.lingering) {
            if (got > 0) return; // read and dropped
            k.ended = true;
            return flush(c);
        }
        totals_.received += static_cast<std::size_t>(got);
        totals_.reads += got > 0;
        const bool sound =
            got == 0 ? router_.finish(c) : router_.received(c, static_cast<std::size_t>(got));
        if (sound && got > 0) {
            const bool in_packet = !router_.between_packets(c);
            if (in_packet && !k.in_packet) k.packet_since = now_;
            k.in_packet = in_packet;
            if (router_.held_full(c)) flush(c); // reading pauses until it is routed
            return;
        }
        if (!sound) {
            ++totals_.malformed;
            const mesk::error &e = router_.status(c);
            log(c, e.name(), std::string(e.reason()) + ", at byte " + std::to_string(e.offset));
        }
        k.lingering = true;
        k.linger_until = now_ + linger_time;
        k.ended = got == 0;
        flush(c);
    }

    // Sends what the socket takes of c's queue and updates what is waited for; closes the
    // connection when its peer is gone or overfull, or when a lingering one is done.
    void flush(int c) {
        if (router_.overfull(c)) {
            ++totals_.overfull;
            return drop(c);
        }
        if (!write_some(c)) return drop(c);
        connection_state &k = state(c);
        const bool pending = !router_.queue(c).empty();
        if (k.lingering && !k.shut && !pending) {
            ::shutdown(c, SHUT_WR);
            k.shut = true;
        }
        if (k.lingering && k.shut && k.ended) return drop(c);
        const bool reading = !k.ended && (k.lingering || !router_.held_full(c));
        const unsigned interest =
            (reading ? unsigned(want_read) : 0u) | (pending ? unsigned(want_write) : 0u);
        if (interest != k.interest) {
            k.interest = interest;
            poller_.change(c, interest);
        }
    }

    // Sends what the socket takes of c's queue; false when the peer is gone.
    bool write_some(int c) {
        mesk::output_queue &queue = router_.queue(c);
        while (!queue.empty()) {
            const ssize_t sent =
                ::send(c, queue.pending().data(), queue.pending().size(), MSG_NOSIGNAL);
            if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            queue.sent(static_cast<std::size_t>(sent));
            totals_.sent += static_cast<std::size_t>(sent);
            state(c).last_active = now_;
        }
        return true;
    }

    // Closes what lingered long enough, sat idle too long or took too long over a packet.
    void sweep() {
        const auto longer = [&](clock_type::time_point since, double seconds) {
            return seconds > 0 && std::chrono::duration<double>(now_ - since).count() >= seconds;
        };
        for (int c = 0; c < int(state_.size()); ++c) {
            if (!is_open(c)) continue;
            const connection_state &k = state(c);
            if (k.lingering) {
                if (now_ >= k.linger_until) drop(c);
            } else if (k.in_packet && longer(k.packet_since, o_.head_timeout)) {
                ++totals_.head_timeouts;
                log(c, "head timeout",
                    "a packet unfinished " + std::to_string(o_.head_timeout) +
                        " s after its first byte");
                drop(c);
            } else if (longer(k.last_active, o_.idle_timeout)) {
                ++totals_.idle_timeouts;
                drop(c);
            }
        }
        resume_accepting();
    }

    void drop(int c) {
        router_.close(c);
        poller_.remove(c);
        state(c).open = false;
        ::close(c);
        --open_;
        resume_accepting();
    }

    // One line on standard error per connection closed for a fault of its peer's.
    static void log(int c, const char *what, const std::string &why) {
        std::fprintf(stderr, "mesk_relay: connection %d closed: %s (%s)\n", c, what, why.c_str());
    }

    const options &o_;
    poller poller_;
    std::set<int> watched_; // the directory's descriptors, which it unwatches when destroyed
    std::unique_ptr<relay::redis_directory> cluster_; // in a cluster only
    relay::router router_;
    int listener_ = -1;
    int reserve_; // a descriptor to close when accept() finds none free
    bool accepting_ = true;
    std::size_t open_ = 0; // connections open
    clock_type::time_point now_ = clock_type::now();
    std::vector<char> chunk_ = std::vector<char>(65536);
    std::vector<connection_state> state_; // by descriptor
    counters totals_;
};

long peak_resident_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv) {
    options o;
    const int parsed = parse_options(argc, argv, o);
    if (parsed <= 0) {
        print_help(parsed == 0 ? stdout : stderr);
        return parsed == 0 ? 0 : 2;
    }
    // The signals are blocked except while the loop waits, so none slips in between a check
    // of the flag and the wait.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const int listener = listen_on(o.port);
    const long start_kib = peak_resident_kib();
    o.limits.host = "127.0.0.1:" + std::to_string(o.port);
    std::printf("mesk_relay: listening on 127.0.0.1 port %d (%s)\n", o.port, poller::name);
    if (o.cluster)
        std::printf("mesk_relay: node %s of the cluster on redis %s:%d\n", o.cluster->node.c_str(),
                    o.cluster->host.c_str(), o.cluster->port);
    std::fflush(stdout);
    if (!o.port_file.empty()) {
        // Written under another name and renamed, so a reader never sees half of it.
        const std::string part = o.port_file + ".part";
        if (FILE *f = std::fopen(part.c_str(), "w")) {
            std::fprintf(f, "%d\n", o.port);
            std::fclose(f);
            std::rename(part.c_str(), o.port_file.c_str());
        }
    }
    server s(o);
    s.run(listener, waiting);
    ::close(listener);
    if (o.stats) {
        const counters &t = s.totals();
        std::printf(
            "received %llu reads %llu sent %llu connections %llu malformed %llu overfull %llu\n"
            "refused %llu idle_timeouts %llu head_timeouts %llu peak_connections %llu\n"
            "start_kib %ld peak_kib %ld cpu_seconds %.3f\n",
            static_cast<unsigned long long>(t.received), static_cast<unsigned long long>(t.reads),
            static_cast<unsigned long long>(t.sent), static_cast<unsigned long long>(t.connections),
            static_cast<unsigned long long>(t.malformed),
            static_cast<unsigned long long>(t.overfull), static_cast<unsigned long long>(t.refused),
            static_cast<unsigned long long>(t.idle_timeouts),
            static_cast<unsigned long long>(t.head_timeouts),
            static_cast<unsigned long long>(t.peak_connections), start_kib, peak_resident_kib(),
            cpu_seconds());
        if (const relay::redis_directory *d = s.cluster()) {
            const relay::redis_counters &r = d->counters();
            std::printf("forwarded %llu bus_received %llu bus_undeliverable %llu"
                        " redis_connects %llu redis_failures %llu revoked %llu sharded %d\n",
                        static_cast<unsigned long long>(r.forwarded),
                        static_cast<unsigned long long>(r.received),
                        static_cast<unsigned long long>(r.undeliverable),
                        static_cast<unsigned long long>(r.connects),
                        static_cast<unsigned long long>(r.failures),
                        static_cast<unsigned long long>(r.revoked), r.sharded ? 1 : 0);
        }
    }
    return 0;
}
