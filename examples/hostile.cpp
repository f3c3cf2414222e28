#include "hostile.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace hostile {

namespace {

// No peer waits longer than this for the relay.
const timeval patience{10, 0};

void limit_waits(int fd) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string rendered(const mesk::packet_builder &b) {
    std::string out;
    (void)b.append_to(out);
    return out;
}

std::string hello(std::string_view name) {
    return rendered(mesk::packet_builder().routing(':', "_source", name));
}

// What came back on a connection: its packets, and whether the relay closed it (rather than
// the wait running out).
struct reply {
    std::vector<mesk::packet> packets;
    bool closed = false;
};

// Reads packets as they come; stops at the first one when `first_only`, else at the end.
reply read_reply(int fd, bool first_only) {
    reply r;
    mesk::packet_reader reader;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            r.closed = n == 0 || errno == ECONNRESET;
            return r;
        }
        reader.feed({chunk, static_cast<std::size_t>(n)});
        while (std::optional<mesk::packet> p = reader.next())
            r.packets.push_back(std::move(*p));
        if (first_only && !r.packets.empty()) return r;
    }
}

// What the relay's own reader finds in `bytes` when no more come for a while.
mesk::error fault_in(std::string_view bytes, const mesk::reader_options &limits) {
    mesk::packet_reader reader(limits);
    reader.feed(bytes);
    while (reader.next()) {
    }
    return reader.status();
}

// The relay answered with exactly the failure `expected` and closed the connection.
outcome expect_failure(const reply &r, const mesk::error &expected) {
    if (!expected) return {false, "the bytes sent hold no fault (a broken test)"};
    const std::string wanted =
        std::string(expected.name()) + " at " + std::to_string(expected.offset);
    if (r.packets.size() != 1 || r.packets[0].method != "_failure_malformed")
        return {false, "expected one _failure_malformed, got " + std::to_string(r.packets.size()) +
                           " packets"};
    const mesk::packet &p = r.packets[0];
    const std::string got = std::string(p.entity_value("_code").value_or("")) + " at " +
                            std::string(p.entity_value("_offset").value_or(""));
    if (got != wanted) return {false, "expected " + wanted + ", got " + got};
    if (!r.closed) return {false, "answered " + got + " but not closed"};
    return {true, "answered " + got + " (\"" + p.body + "\"), then closed"};
}

outcome garbage(const settings &s) {
    const std::string bytes = "GET / HTTP/1.1\r\nHost: relay\r\n\r\n";
    const int fd = connect_to(s.port, true);
    send_all(fd, bytes);
    const outcome o = expect_failure(read_reply(fd, false), fault_in(bytes, s.limits));
    ::close(fd);
    return o;
}

outcome cut(const settings &s) {
    const int fd = connect_to(s.port, true);
    const std::string half = hello("cut") + ":_source\tcut\n:_target\tc0\n\n_message\nhal";
    const bool sent = send_all(fd, half);
    ::close(fd);
    return {sent, sent ? "closed inside a packet" : "could not send"};
}

outcome huge(const settings &s) {
    const std::string bytes = hello("huge") + "\n:_blob 1152921504606846976\tthe first bytes";
    const int fd = connect_to(s.port, true);
    send_all(fd, bytes);
    const outcome o = expect_failure(read_reply(fd, false), fault_in(bytes, s.limits));
    ::close(fd);
    return o;
}

// Drips a body without a content length, one byte per write, until the relay answers or the
// body is all sent; then ends the packet. Past a limit, the answer must be the fault the
// reader finds once the first byte past it has come, and come while the peer still drips:
// within `slack` bytes of that byte.
outcome drip(const settings &s) {
    const int fd = connect_to(s.port, true);
    const std::string head = hello("drip") + "\n_message\n";
    send_all(fd, head);
    std::size_t dripped = 0;
    bool answered = false;
    for (; dripped < s.drip_bytes && !answered; ++dripped) {
        if (!send_all(fd, "x")) break;
        char probe;
        if (dripped % 1024 == 0) answered = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    if (!answered && dripped == s.drip_bytes) send_all(fd, "\n|\n");
    ::shutdown(fd, SHUT_WR);
    const reply r = read_reply(fd, false);
    ::close(fd);
    const std::string count =
        std::to_string(dripped) + " of " + std::to_string(s.drip_bytes) + " bytes dripped";
    const std::size_t limit = std::min(s.limits.max_value, s.limits.max_buffered);
    if (s.drip_bytes <= limit && head.size() + s.drip_bytes + 3 <= s.limits.max_buffered) {
        const bool ok = r.packets.empty() && r.closed && dripped == s.drip_bytes;
        return {ok, count + (ok ? ", taken whole" : ", refused within the limits")};
    }
    const std::size_t slack = std::size_t{256} << 10;
    outcome o = expect_failure(r, fault_in(head + std::string(limit + 1, 'x'), s.limits));
    if (o.ok && dripped > limit + slack) o = {false, "answered only " + o.what};
    return {o.ok, count + ", " + o.what};
}

// The sink registers and never reads; the feeder sends it 64 KiB bodies until the relay
// reports the sink gone, which it must do once its queue passes the limit.
outcome sink(const settings &s) {
    const int feeder = connect_to(s.port, true);
    send_all(feeder, hello("feeder"));
    const int never_reads = connect_to(s.port, true, 4096);
    // The sink's greeting to the feeder arrives after its registration.
    send_all(never_reads, hello("sink") + rendered(mesk::packet_builder()
                                                       .routing(':', "_source", "sink")
                                                       .routing(':', "_target", "feeder")
                                                       .method("_echo")));
    const reply greeting = read_reply(feeder, true);
    if (greeting.packets.empty()) return {false, "the sink's greeting never came"};
    const std::string flood = rendered(mesk::packet_builder()
                                           .routing(':', "_source", "feeder")
                                           .routing(':', "_target", "sink")
                                           .method("_message")
                                           .body(std::string(65536, 'z')));
    std::size_t sent = 0;
    std::optional<mesk::packet> answer;
    mesk::packet_reader reader;
    while (!answer && sent < (std::size_t{256} << 20) && send_all(feeder, flood)) {
        sent += flood.size();
        char chunk[4096];
        const ssize_t n = ::recv(feeder, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) reader.feed({chunk, static_cast<std::size_t>(n)});
        answer = reader.next();
    }
    ::close(feeder);
    const reply rest = read_reply(never_reads, false);
    ::close(never_reads);
    const std::string count = std::to_string(sent >> 10) + " KiB sent to the sink";
    if (!answer || answer->method != "_failure_alias_nonexistant")
        return {false, count + ", the sink was never dropped"};
    if (!rest.closed) return {false, count + ", the sink is dropped but its connection open"};
    return {true, count + ", then the sink was disconnected"};
}

} // namespace

int connect_to(int port, bool blocking, int receive_buffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("mesk_relay_load: connect");
        std::exit(2);
    }
    // Small packets go out at once, not held back until the previous one is acknowledged.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (blocking)
        limit_waits(fd);
    else
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

outcome play(const std::string &name, const settings &s) {
    if (name == "garbage") return garbage(s);
    if (name == "cut") return cut(s);
    if (name == "huge") return huge(s);
    if (name == "drip") return drip(s);
    if (name == "sink") return sink(s);
    return {false, "no such peer"};
}

} // namespace hostile
