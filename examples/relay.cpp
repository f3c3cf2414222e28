// A relay over TCP: `mesk_relay [port]` (4404 by default) accepts connections and forwards
// packets between them by their "_target" routing variable (see relay.hpp). One thread, one
// poll loop; a connection whose stream is malformed is closed.
#include "relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Writes all of `bytes`; a peer that has gone is dropped when its own read fails.
void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

int listen_on(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        std::perror("mesk_relay");
        std::exit(2);
    }
    return fd;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<pollfd> fds{{listen_on(argc > 1 ? std::atoi(argv[1]) : 4404), POLLIN, 0}};
    relay::router router;
    std::vector<relay::delivery> out;
    static char chunk[65536];
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) return 2;
        if (fds[0].revents & POLLIN) {
            const int c = ::accept(fds[0].fd, nullptr, nullptr);
            if (c >= 0) {
                fds.push_back({c, POLLIN, 0});
                router.open(c);
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            out.clear();
            const bool keep =
                got > 0 && router.receive(fds[i].fd, {chunk, static_cast<std::size_t>(got)}, out);
            for (const relay::delivery &d : out)
                send_all(d.to, d.bytes);
            if (!keep) {
                router.close(fds[i].fd);
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i--));
            }
        }
    }
}
