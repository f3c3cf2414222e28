// The receiving caller's loop over a stream that arrives in pieces, written once for every
// parser and every driver of the harness: the recording drivers of packet_run and value_run
// and the allocation test.
#pragma once

#include "support/check.hpp"
#include "support/stream_feeder.hpp"

#include <cstddef>

namespace mesk_test {

enum class after_call {
    call_again, // an event was consumed
    join,       // the parser needs more input (or has read all that a buffer's end allows)
    stop,       // an error, or a broken promise
};

// A caller that calls again as soon as a piece has come.
struct every_piece {
    template <class State> auto operator()(const State &) const {
        return [](const char *, std::size_t) { return true; };
    }
};

// `step(state)` makes one call and says what follows. On `join` the unparsed rest of the
// buffer (`rest(state)`) and the next piece become the new buffer, given to the record with
// `set(state, data, length)`; before that, `waiting(state)` gives a test `ready(data, length)`
// of the joined buffer, and further pieces are joined until it holds. The loop ends when a step
// says stop, when the input is used up, or, as a broken promise, after more calls than the
// input can need. Allocates nothing.
template <class State, class Step, class Rest, class Set, class Waiting = every_piece>
void join_loop(stream_feeder &feeder, State &state, Step step, Rest rest, Set set,
               Waiting waiting = {}) {
    feeder.next(0);
    set(state, feeder.data(), feeder.length());
    const std::size_t call_limit = 4 * (feeder.size() + feeder.chunks()) + 16;
    for (std::size_t calls = 0;; ++calls) {
        const bool progress = calls < call_limit; // every call moves on or asks for more
        MESK_CHECK(progress);
        if (!progress) return;
        switch (step(state)) {
        case after_call::call_again: continue;
        case after_call::stop: return;
        case after_call::join: break;
        }
        auto ready = waiting(state);
        if (!feeder.next(rest(state).length)) return;
        while (!ready(feeder.data(), feeder.length()))
            if (!feeder.next(feeder.length())) return;
        set(state, feeder.data(), feeder.length());
    }
}

} // namespace mesk_test
