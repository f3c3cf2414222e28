// Packets the relay tests send: built by the library, with a builder's refusal as a test failure.
#pragma once

#include <mesk.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace relay_test {

inline std::string packet(const mesk::packet_builder &b) {
    std::string out;
    EXPECT_FALSE(b.append_to(out));
    return out;
}

// The packet that registers a connection under `name`.
inline std::string hello(std::string_view name) {
    return packet(mesk::packet_builder().routing(':', "_source", name));
}

} // namespace relay_test
