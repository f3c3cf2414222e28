// Broken promises found by the harness: each goes to a failure hook. By default the hook
// prints the check and aborts, which is what a fuzz target wants (libFuzzer keeps the input);
// the unit tests install one that reports a test failure and lets the driver stop.
#pragma once

#include <string>

#define MESK_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) ::mesk_test::fail(__FILE__, __LINE__, #condition);                       \
    } while (0)

namespace mesk_test {

using failure_hook = void (*)(const char *file, int line, const char *what);

// Installs `hook` (nullptr: the default one) and returns the one it replaces.
failure_hook set_failure_hook(failure_hook hook);

// Reports a broken promise through the hook.
void fail(const char *file, int line, const char *what);

// How many broken promises were reported, and the last one as "file:line: check", so that a
// driver can stop at the first and name it.
unsigned long failures();
const std::string &last_failure();

} // namespace mesk_test
