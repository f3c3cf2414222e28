// Linked into the GoogleTest binaries: a broken promise found by the harness is a test failure
// where it was found, and the driver that found it stops.
#include "support/check.hpp"

#include <gtest/gtest.h>

namespace {

void report(const char *file, int line, const char *what) {
    ADD_FAILURE_AT(file, line) << "broken: " << what;
}

const bool installed = (mesk_test::set_failure_hook(report), true);

} // namespace
