// mesk decode on a live pipe: each packet is shown as soon as it has come, while the writer
// still holds the pipe open; and with --json a stream cut inside a packet leaves only complete
// lines on standard output, the cut being reported on standard error alone.
//
//   mesk_live_pipe_test MESK
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1; // our ends of its standard input, output and error
};

child start(const char *mesk, bool json) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (json)
            execl(mesk, mesk, "decode", "--json", static_cast<char *>(nullptr));
        else
            execl(mesk, mesk, "decode", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    c.in = in[1];
    c.out = out[0];
    c.err = err[0];
    return c;
}

bool write_all(int fd, const std::string &bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads from `fd` until `text` holds `wanted`, the end of the pipe, or 10 s of silence.
void read_until(int fd, std::string &text, const std::string &wanted) {
    char buffer[4096];
    while (wanted.empty() || text.find(wanted) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

int failures = 0;

void expect(bool ok, const char *what, const std::string &seen = {}) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAIL: %s\n%s\n", what, seen.substr(0, 400).c_str());
}

void run(const char *mesk, bool json) {
    const std::string first = ":_target\troom\n\n_message\nhello\n|\n";
    // A packet cut inside its 100 KiB body, after the output's own block size.
    const std::string cut = ":_target\troom\n200000\n_message\n" + std::string(100000, 'b');
    child c = start(mesk, json);
    expect(c.pid > 0, "cannot start mesk");
    if (c.pid <= 0) return;
    std::string out, err;
    expect(write_all(c.in, first), "cannot write the first packet");
    read_until(c.out, out, json ? "}\n" : "end at byte");
    expect(out.find("hello") != std::string::npos,
           "the first packet is not shown while the writer holds the pipe open", out);
    expect(write_all(c.in, cut), "cannot write the cut packet");
    close(c.in);
    read_until(c.out, out, "");
    read_until(c.err, err, "");
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.out);
    close(c.err);
    expect(WIFEXITED(status) && WEXITSTATUS(status) == 1, "a cut stream does not exit 1", err);
    expect(err.find("MESK_ERRC_TRUNCATED") != std::string::npos,
           "the cut is not reported on standard error", err);
    if (json) {
        // One complete line, the first packet's, and nothing of the cut one.
        expect(!out.empty() && out.back() == '\n' && out.find('\n') == out.size() - 1,
               "standard output holds more than the complete first line", out);
        expect(out.find("\"packet\":2") == std::string::npos, "the cut packet's JSON was written",
               out);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mesk_live_pipe_test MESK\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    run(argv[1], false);
    run(argv[1], true);
    return failures == 0 ? 0 : 1;
}
