// Checks a value parser call by call: the code, the output records, the cursor and the part
// after each call. Input sits right before an inaccessible page, so an over-read faults.
#pragma once

#include "guarded_buffer.hpp"
#include "strings.hpp"
#include "value_run.hpp"
#include "value_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mesk_test {

struct expected_call {
    std::int32_t rc;
    const char *type;  // nullptr: not checked
    const char *value; // nullptr: not checked; for positions the decimal
    std::uint64_t cursor;
    std::int32_t part;
};

template <class Parser> class call_checker {
  public:
    explicit call_checker(std::string_view input) {
        Parser::init(state);
        next_buffer(input);
    }

    // Sets a new buffer on the same record, as a caller does with the rest and new input.
    void next_buffer(std::string_view input) {
        buffer_ = std::make_unique<guarded_buffer>(input);
        Parser::set(state, buffer_->data(), buffer_->size());
    }

    void expect(const expected_call &c) {
        // The caller's records persist from call to call.
        value_outputs out;
        out.type = type;
        out.value = value;
        out.oper = oper;
        const std::int32_t rc = Parser::call(state, out);
        type = out.type;
        value = out.value;
        oper = out.oper;
        if constexpr (std::is_same_v<Parser, update_traits>) {
            // The update parser hands an operator's type out in `value`; nothing else has one.
            const bool op =
                rc == MESK_PARSE_UPDATE_OPERATOR || rc == MESK_PARSE_UPDATE_OPERATOR_AT_END;
            type = op ? value : mesk_string{0, nullptr};
        }
        ASSERT_EQ(rc, c.rc);
        if (c.type != nullptr) {
            EXPECT_EQ(view(type), c.type);
        }
        if (c.value != nullptr) {
            EXPECT_EQ(Parser::text(rc, value), c.value);
        }
        EXPECT_EQ(state.cursor, c.cursor);
        EXPECT_EQ(state.part, c.part);
    }

    void expect_all(std::initializer_list<expected_call> calls) {
        int n = 0;
        for (const expected_call &c : calls) {
            SCOPED_TRACE("call " + std::to_string(++n));
            expect(c);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    typename Parser::state state{};
    mesk_string type{0, nullptr}, value{0, nullptr};
    char oper = 0;

  private:
    std::unique_ptr<guarded_buffer> buffer_;
};

// A table row: the input, read whole from a fresh record, and the calls it makes.
struct value_case {
    const char *input;
    std::vector<expected_call> calls;
};

// Checks every row call by call, and that its input reads the same whole, cut in two at every
// byte and fed one byte at a time.
template <class Parser> void run_cases(const std::vector<value_case> &cases) {
    for (const value_case &vc : cases) {
        SCOPED_TRACE(vc.input);
        call_checker<Parser> c(vc.input);
        for (const expected_call &e : vc.calls) {
            c.expect(e);
            if (::testing::Test::HasFatalFailure()) return;
        }
        read_every_way<Parser>(vc.input);
        if (::testing::Test::HasFailure()) return;
    }
}

} // namespace mesk_test
