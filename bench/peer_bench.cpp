// Peer parsers on the same messages, encoded by the generator in their protocols:
// http_parser on HTTP/1.1 requests (fields as headers, the body under Content-Length), and the
// hiredis reader on RESP arrays of bulk strings (fed in 64 KiB pieces, as from a socket).
#include "bench.hpp"
#include "corpus.hpp"

#include <hiredis/hiredis.h>
#include <hiredis/read.h>
#include <http_parser.h>

#include <algorithm>
#include <string>

namespace mesk_bench {
namespace {

struct http_tally {
    size_t messages = 0;
    size_t bytes = 0;
};

int on_data(http_parser *p, const char *, size_t length) {
    static_cast<http_tally *>(p->data)->bytes += length;
    return 0;
}

int on_complete(http_parser *p) {
    ++static_cast<http_tally *>(p->data)->messages;
    return 0;
}

http_tally http_parse(const std::string &bytes) {
    http_parser_settings settings{};
    settings.on_url = on_data;
    settings.on_header_field = on_data;
    settings.on_header_value = on_data;
    settings.on_body = on_data;
    settings.on_message_complete = on_complete;
    http_tally t;
    http_parser parser;
    http_parser_init(&parser, HTTP_REQUEST);
    parser.data = &t;
    if (http_parser_execute(&parser, &settings, bytes.data(), bytes.size()) != bytes.size() ||
        parser.http_errno != HPE_OK)
        t.messages = 0;
    return t;
}

void http(benchmark::State &state, const packet_corpus &c) {
    if (http_parse(c.http).messages != c.messages.size()) {
        state.SkipWithError("the requests do not parse");
        return;
    }
    allocation_watch watch;
    for (auto _ : state) {
        const http_tally t = http_parse(c.http);
        benchmark::DoNotOptimize(t.messages);
        benchmark::DoNotOptimize(t.bytes);
    }
    watch.report(state, c.http.size(), c.messages.size());
}

// Replies read; without object functions the reader builds no reply objects, its cheapest
// mode; with the default ones every reply is built as a tree of objects and freed.
size_t resp_read(redisReader *reader, const std::string &bytes, bool objects) {
    size_t replies = 0;
    for (size_t offset = 0; offset < bytes.size();) {
        const size_t n = std::min<size_t>(65536, bytes.size() - offset);
        if (redisReaderFeed(reader, bytes.data() + offset, n) != REDIS_OK) return 0;
        offset += n;
        for (;;) {
            void *reply = nullptr;
            if (redisReaderGetReply(reader, &reply) != REDIS_OK) return 0;
            if (reply == nullptr) break;
            if (objects) freeReplyObject(reply);
            ++replies;
        }
    }
    return replies;
}

void resp(benchmark::State &state, const packet_corpus &c, bool objects) {
    redisReader *reader = objects ? redisReaderCreate() : redisReaderCreateWithFunctions(nullptr);
    if (resp_read(reader, c.resp, objects) != c.messages.size()) {
        state.SkipWithError("the arrays do not read back");
        redisReaderFree(reader);
        return;
    }
    allocation_watch watch;
    for (auto _ : state)
        benchmark::DoNotOptimize(resp_read(reader, c.resp, objects));
    watch.report(state, c.resp.size(), c.messages.size());
    redisReaderFree(reader);
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("peer/http_parser",
                                 [](benchmark::State &state) { http(state, main_corpus()); });
    benchmark::RegisterBenchmark(
        "peer/hiredis", [](benchmark::State &state) { resp(state, main_corpus(), false); });
    benchmark::RegisterBenchmark("peer/hiredis_objects",
                                 [](benchmark::State &state) { resp(state, main_corpus(), true); });
    for (const size_t size : sweep_sizes) {
        const std::string n = std::to_string(size);
        benchmark::RegisterBenchmark(
            ("sweep/http_parser/" + n).c_str(),
            [size](benchmark::State &state) { http(state, sized_corpus(size)); });
        benchmark::RegisterBenchmark(
            ("sweep/hiredis/" + n).c_str(),
            [size](benchmark::State &state) { resp(state, sized_corpus(size), false); });
    }
    return true;
}();

} // namespace
} // namespace mesk_bench
