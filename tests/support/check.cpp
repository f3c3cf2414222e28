/*
 * Records each reported failure in unlocked, process-wide state, then hands it to one replaceable
 * hook, which may abort or return.
 */
#include "support/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace mesk_test {
namespace {

void print_and_abort(const char *file, int line, const char *what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

failure_hook hook = print_and_abort;
unsigned long count = 0;
std::string last;

} // namespace

failure_hook set_failure_hook(failure_hook next) {
    const failure_hook previous = hook;
    hook = next != nullptr ? next : print_and_abort;
    return previous;
}

void fail(const char *file, int line, const char *what) {
    // Count and text are stored before the hook runs, so a hook that calls failures() or
    // last_failure() already sees this failure.
    ++count;
    last = std::string(file) + ":" + std::to_string(line) + ": " + what;
    hook(file, line, what);
}

unsigned long failures() {
    return count;
}

const std::string &last_failure() {
    return last;
}

} // namespace mesk_test
