// Every assembled packet renders into exactly its computed length, and a buffer one byte
// short is refused untouched.
#include "mesk.h"

#include "support/random_packet.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace mesk_test;

namespace {

TEST(RenderProperty, ExactLengthAndShortBufferUntouched) {
    packet_generator generator(20261220);
    random_packet rp;
    for (int round = 0; round < 3000; ++round) {
        generator.next(rp);
        const mesk_packet &p = rp.packet;
        SCOPED_TRACE(round);
        // Rendering over two different fillers shows that every byte up to length was written
        // and none after it.
        std::string a(p.length + 8, '#'), b(p.length + 8, '\x01');
        ASSERT_EQ(mesk_render(&p, a.data(), a.size()), MESK_RENDER_OK);
        ASSERT_EQ(mesk_render(&p, b.data(), b.size()), MESK_RENDER_OK);
        ASSERT_EQ(a.substr(0, p.length), b.substr(0, p.length));
        ASSERT_EQ(a.substr(p.length), std::string(8, '#'));
        ASSERT_EQ(a.substr(a.size() - 10), std::string("|\n") + std::string(8, '#'));

        std::string short_buffer(p.length - 1, '#');
        ASSERT_EQ(mesk_render(&p, short_buffer.data(), short_buffer.size()),
                  MESK_RENDER_ERR_BUFFER);
        ASSERT_EQ(short_buffer, std::string(p.length - 1, '#'));
    }
}

} // namespace
