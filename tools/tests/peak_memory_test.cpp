// Generates a stream of the given size with the library (a few very long values among many
// ordinary packets), pipes it into `mesk decode`, and reads the decoder's peak resident size
// from the kernel's accounting of the finished child (wait4). Fails when decode fails, when
// it does not show every packet, or when the peak passes the limit.
//
//   mesk_peak_memory_test MESK MIB LIMIT_MIB [--json]    (LIMIT_MIB 0: report the figure only)
#include "mesk.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct packet_plan {
    std::string entity_name; // empty for none
    std::size_t entity_bytes = 0;
    std::size_t body_bytes = 0;
};

// Text of the given length, cycling through a line of words.
std::string text(std::size_t length, char salt) {
    static constexpr std::string_view line =
        "the quick brown fox jumps over the lazy dog 0123456789 ";
    std::string out;
    out.reserve(length);
    while (out.size() < length)
        out.append(line.substr(0, std::min(line.size(), length - out.size())));
    if (!out.empty()) out[0] = salt;
    return out;
}

// A list value of at least the given length: "| member" elements.
std::string list_text(std::size_t length) {
    std::string out;
    out.reserve(length + 16);
    while (out.size() < length)
        out += "| member";
    return out;
}

std::vector<packet_plan> plan(std::size_t total) {
    std::vector<packet_plan> out;
    out.push_back({"", 0, total / 3});               // one body far larger than the limit
    out.push_back({"_list_members", total / 5, 10}); // a list value too long to expand
    out.push_back({"_dict_profile", 600 << 10, 0});  // a dictionary value expanded whole
    std::size_t planned = total / 3 + total / 5 + (600 << 10);
    while (planned < total) {
        out.push_back({"_nick", 5, 4000});
        planned += 4100;
    }
    return out;
}

void write_all(int fd, const char *data, std::size_t length) {
    while (length != 0) {
        const ssize_t n = write(fd, data, length);
        if (n <= 0) std::_Exit(3);
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Renders the planned packets into `fd` with the assembly functions and the renderer.
void generate(int fd, const std::vector<packet_plan> &packets) {
    const mesk_modifier routing[] = {
        {{7, "_source"}, {25, "mesk://example.org/~alice"}, MESK_LENGTH_OMITTED, ':'},
        {{8, "_context"}, {25, "mesk://example.org/@lobby"}, MESK_LENGTH_OMITTED, ':'}};
    std::string buffer;
    const packet_plan *previous = nullptr;
    for (const packet_plan &p : packets) {
        // The ordinary packets are all alike: rendered once, written again.
        if (previous != nullptr && previous->entity_name == p.entity_name &&
            previous->entity_bytes == p.entity_bytes && previous->body_bytes == p.body_bytes) {
            write_all(fd, buffer.data(), buffer.size());
            continue;
        }
        previous = &p;
        std::string value;
        if (p.entity_name == "_list_members") {
            value = list_text(p.entity_bytes);
        } else if (p.entity_name == "_dict_profile") {
            while (value.size() < p.entity_bytes)
                value += "{ key} value";
        } else {
            value = text(p.entity_bytes, 'a');
        }
        const mesk_modifier entity = {{p.entity_name.size(), p.entity_name.data()},
                                      {value.size(), value.data()},
                                      MESK_LENGTH_REQUIRED,
                                      ':'};
        const std::string body = text(p.body_bytes, 'b');
        mesk_packet packet;
        mesk_packet_init(&packet, routing, 2, &entity, p.entity_name.empty() ? 0 : 1, "_message", 8,
                         body.data(), body.size(), 0, MESK_LENGTH_UNDECIDED);
        buffer.resize(packet.length);
        if (mesk_render(&packet, buffer.data(), buffer.size()) != MESK_RENDER_OK) std::_Exit(4);
        write_all(fd, buffer.data(), buffer.size());
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "--json") == 0)) {
        std::fprintf(stderr, "usage: %s MESK MIB LIMIT_MIB [--json]\n", argv[0]);
        return 2;
    }
    const bool json = argc == 5;
    const std::size_t total = std::strtoull(argv[2], nullptr, 10) << 20;
    const long limit_kib = std::strtol(argv[3], nullptr, 10) * 1024;
    const std::vector<packet_plan> packets = plan(total);

    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return 2;
    const pid_t generator = fork();
    if (generator == 0) {
        close(input[0]);
        close(output[0]);
        close(output[1]);
        generate(input[1], packets);
        close(input[1]);
        std::_Exit(0);
    }
    const pid_t decoder = fork();
    if (decoder == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        for (int fd : {input[0], input[1], output[0], output[1]})
            close(fd);
        if (json)
            execl(argv[1], argv[1], "decode", "--json", "-", static_cast<char *>(nullptr));
        else
            execl(argv[1], argv[1], "decode", "-", static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    for (int fd : {input[0], input[1], output[1]})
        close(fd);

    // Counts the packets shown (lines that begin with "packet ", or JSON objects) and the
    // long list value shown as its bytes, not expanded. The window keeps the end of the
    // previous read so that a mark cut between two reads is found; a mark is counted when it
    // ends past that kept end.
    const std::string_view packet_mark = json ? "\n{\"packet\":" : "\npacket ";
    const std::string_view list_mark =
        json ? "\"name\":\"_list_members\",\"length\":true,\"family\":\"_list\",\"value\":"
             : "\n    not expanded: longer than 1048576 bytes\n";
    const std::size_t keep = std::max(packet_mark.size(), list_mark.size()) - 1;
    std::vector<char> chunk(1 << 16);
    std::string window = "\n";
    std::size_t kept = 0, shown = 0, unexpanded = 0, bytes = 0;
    const auto count = [&](std::string_view mark) {
        std::size_t found = 0;
        for (std::size_t at = window.find(mark); at != std::string::npos;
             at = window.find(mark, at + 1))
            if (at + mark.size() > kept) ++found;
        return found;
    };
    for (;;) {
        const ssize_t n = read(output[0], chunk.data(), chunk.size());
        if (n <= 0) break;
        bytes += static_cast<std::size_t>(n);
        window.append(chunk.data(), static_cast<std::size_t>(n));
        shown += count(packet_mark);
        unexpanded += count(list_mark);
        kept = std::min(window.size(), keep);
        window.erase(0, window.size() - kept);
    }
    close(output[0]);

    int generator_status = 0, decoder_status = 0;
    rusage usage{};
    waitpid(generator, &generator_status, 0);
    wait4(decoder, &decoder_status, 0, &usage);
    std::printf("decoded %zu MiB in %zu packets (%zu MiB shown); peak resident size %ld KiB\n",
                total >> 20, shown, bytes >> 20, usage.ru_maxrss);
    if (!WIFEXITED(generator_status) || WEXITSTATUS(generator_status) != 0) {
        std::puts("FAIL: the generator failed");
        return 1;
    }
    if (!WIFEXITED(decoder_status) || WEXITSTATUS(decoder_status) != 0) {
        std::puts("FAIL: decode failed");
        return 1;
    }
    if (unexpanded != 1) {
        std::printf("FAIL: the long list value is shown %zu times as its bytes, not once\n",
                    unexpanded);
        return 1;
    }
    if (shown != packets.size()) {
        std::printf("FAIL: %zu packets generated\n", packets.size());
        return 1;
    }
    if (limit_kib != 0 && usage.ru_maxrss >= limit_kib) {
        std::printf("FAIL: the limit is %ld KiB\n", limit_kib);
        return 1;
    }
    return 0;
}
