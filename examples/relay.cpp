// A relay over TCP: forwards packets between the connections on a loopback port by their
// "_target" routing variable (see relay.hpp). One thread and one poll loop over non-blocking
// sockets; SIGINT or SIGTERM stop it cleanly, after one last attempt to send what is queued.
//
//   mesk_relay [PORT | --port N] [--port-file PATH] [--max-value BYTES] [--max-buffered BYTES]
//              [--max-queued BYTES] [--stats]
//
// Port 0 (the default is 4404) takes any free port; --port-file receives the port once the
// relay listens. --stats prints counters, peak resident memory and CPU time on exit.
#include "relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
    bool stats = false;
};

struct counters {
    std::uint64_t received = 0, reads = 0, sent = 0, connections = 0, malformed = 0, overfull = 0;
};

// A connection being closed, after a failure or because its peer closed: its queue is sent,
// its input read and dropped, until both sides are closed or the linger time ends. So a
// failure is not lost to the reset that unread input would cause.
struct closing {
    clock_type::time_point until;
    bool ended = false; // the peer has closed its side
    bool shut = false;  // so has the relay, once the queue was sent
};

const auto linger_time = std::chrono::seconds(1);

bool parse_options(int argc, char **argv, options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--stats") {
            o.stats = true;
            continue;
        }
        if (i == 1 && arg.rfind("--", 0) != 0) { // the port alone, as in `mesk_relay 4404`
            o.port = std::atoi(argv[i]);
            continue;
        }
        if (i + 1 == argc) return false;
        const char *value = argv[++i];
        const std::size_t number = std::strtoull(value, nullptr, 10);
        if (arg == "--port")
            o.port = std::atoi(value);
        else if (arg == "--port-file")
            o.port_file = value;
        else if (arg == "--max-value")
            o.limits.reader.max_value = number;
        else if (arg == "--max-buffered")
            o.limits.reader.max_buffered = number;
        else if (arg == "--max-queued")
            o.limits.max_queued = number;
        else
            return false;
    }
    return true;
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
        ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("mesk_relay");
        std::exit(2);
    }
    set_nonblocking(fd);
    port = ntohs(address.sin_port);
    return fd;
}

class server {
  public:
    explicit server(const options &o) : router_(o.limits) {}

    // Serves until SIGINT or SIGTERM; `signals` is the mask to wait with.
    void run(int listener, const sigset_t &signals) {
        while (!stop_requested) {
            std::vector<pollfd> fds{{listener, POLLIN, 0}};
            for (int c : connections_) {
                const auto lingering = closing_.find(c);
                const bool ended = lingering != closing_.end() && lingering->second.ended;
                const bool pending = !router_.queue(c).empty();
                fds.push_back(
                    {c, static_cast<short>((ended ? 0 : POLLIN) | (pending ? POLLOUT : 0)), 0});
            }
            const timespec tick{0, 100 * 1000 * 1000}; // lingering connections time out
            if (::ppoll(fds.data(), fds.size(), closing_.empty() ? nullptr : &tick, &signals) < 0 &&
                errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) accept_all(listener);
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_from(fds[i].fd);
            }
            send_queued();
        }
        send_queued(); // what the sockets take now; the rest is dropped with them
        for (int c : connections_)
            ::close(c);
    }

    const counters &totals() const { return totals_; }

  private:
    void accept_all(int listener) {
        for (int c; (c = ::accept(listener, nullptr, nullptr)) >= 0;) {
            set_nonblocking(c);
            connections_.push_back(c);
            router_.open(c);
            ++totals_.connections;
        }
    }

    void read_from(int c) {
        const ssize_t got = ::recv(c, chunk_.data(), chunk_.size(), 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (got < 0) return drop(c); // reset: the peer has gone
        const auto lingering = closing_.find(c);
        if (lingering != closing_.end()) {
            lingering->second.ended = got == 0; // else read and dropped
            return;
        }
        totals_.received += static_cast<std::size_t>(got);
        totals_.reads += got > 0;
        const bool sound =
            got == 0 ? router_.finish(c) : router_.receive(c, {chunk_.data(), std::size_t(got)});
        if (sound && got > 0) return;
        if (!sound) ++totals_.malformed;
        closing_[c] = {clock_type::now() + linger_time, got == 0};
    }

    // Writes queued bytes while the sockets take them; drops peers that are gone, overfull or
    // done lingering.
    void send_queued() {
        const clock_type::time_point now = clock_type::now();
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            const int c = connections_[i];
            if (router_.overfull(c)) {
                ++totals_.overfull;
                drop(c);
                --i;
                continue;
            }
            if (!write_some(c)) {
                drop(c);
                --i;
                continue;
            }
            const auto lingering = closing_.find(c);
            if (lingering == closing_.end()) continue;
            closing &state = lingering->second;
            if (!state.shut && router_.queue(c).empty()) {
                ::shutdown(c, SHUT_WR);
                state.shut = true;
            }
            if ((state.shut && state.ended) || now >= state.until) {
                drop(c);
                --i;
            }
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
        }
        return true;
    }

    void drop(int c) {
        router_.close(c);
        closing_.erase(c);
        ::close(c);
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            if (connections_[i] == c) {
                connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }

    relay::router router_;
    std::vector<char> chunk_ = std::vector<char>(65536);
    std::vector<int> connections_;
    std::map<int, closing> closing_;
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
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: mesk_relay [PORT | --port N] [--port-file PATH] [--max-value BYTES]"
                     " [--max-buffered BYTES] [--max-queued BYTES] [--stats]\n");
        return 2;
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
    std::printf("mesk_relay: listening on 127.0.0.1 port %d\n", o.port);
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
            "start_kib %ld peak_kib %ld cpu_seconds %.3f\n",
            static_cast<unsigned long long>(t.received), static_cast<unsigned long long>(t.reads),
            static_cast<unsigned long long>(t.sent), static_cast<unsigned long long>(t.connections),
            static_cast<unsigned long long>(t.malformed),
            static_cast<unsigned long long>(t.overfull), start_kib, peak_resident_kib(),
            cpu_seconds());
    }
    return 0;
}
