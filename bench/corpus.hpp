// Deterministic benchmark corpora: chat-like messages from a fixed seed, each kept as the
// records a sender assembles, as packets rendered back to back, and encoded for the peer
// parsers (HTTP/1.1 requests, RESP arrays of bulk strings); and a stream of list and
// dictionary values.
#pragma once

#include "mesk.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace mesk_bench {

// One message as the generator sees it: routing and entity modifiers, a method and a body.
// Every string the records point to lives in the corpus' `text`, one block in the order of
// generation, as an application's message buffers would hold them.
struct message {
    size_t routing_first, routing_count; // into corpus::modifiers
    size_t entity_first, entity_count;   // into corpus::modifiers
    mesk_string method;
    mesk_string body;
};

struct packet_corpus {
    std::string text; // every name, value, method and body, back to back
    std::vector<mesk_modifier> modifiers;
    std::vector<message> messages;
    std::vector<mesk_packet> packets;       // assembled, one per message
    std::string routing_text;               // each message's routing lines rendered, back to back
    std::vector<mesk_string> routing;       // message i's routing lines inside routing_text
    std::vector<mesk_routed_packet> routed; // assembled with those lines given as bytes
    std::string mesk;                       // the packets rendered back to back
    std::string http;                       // the messages as HTTP/1.1 requests
    std::string resp;                       // the messages as RESP arrays of bulk strings
    size_t lines = 0;                       // "\n" bytes in `mesk`
    size_t body_bytes = 0;                  // body bytes over all messages

    // Assembles message i into `packet` as a sender does: content length undecided.
    void assemble(size_t i, mesk_packet &packet) const noexcept;
    // The same with the routing header given as its rendered lines, as a relay or a sender
    // that reuses them does.
    void assemble_routed(size_t i, mesk_routed_packet &packet) const noexcept;
};

// About `bytes` of rendered packets. A `body_size` of 0 draws each body from 16 bytes to
// 4 KiB with a median near 100 bytes; any other value gives every body that size.
packet_corpus make_packet_corpus(std::uint64_t seed, size_t bytes, size_t body_size = 0);

// The 16 MiB corpus of the main benchmarks, built once.
const packet_corpus &main_corpus();

// The corpus of one body size for the throughput-against-body-size sweep, built once each.
const packet_corpus &sized_corpus(size_t body_size);

// The body sizes of the sweep.
inline constexpr size_t sweep_sizes[] = {16, 64, 256, 1024, 4096};

// List and dictionary values, each assembled and rendered on its own.
struct value_corpus {
    std::deque<std::string> text;
    std::deque<std::vector<mesk_elem>> elems;
    std::deque<std::vector<mesk_dict_entry>> entries;
    std::vector<mesk_list> lists;
    std::vector<mesk_dict> dicts;
    std::string list_bytes;            // the lists rendered back to back
    std::string dict_bytes;            // the dictionaries rendered back to back
    std::vector<mesk_string> list_out; // each list's bytes inside list_bytes
    std::vector<mesk_string> dict_out; // each dictionary's bytes inside dict_bytes
};

const value_corpus &main_values();

} // namespace mesk_bench
