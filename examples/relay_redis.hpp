// A relay node's directory over Redis (see relay_directory.hpp), on two non-blocking
// connections the relay's event loop watches: one for commands, one subscribed to this node's
// channel.
//
// A name is the key "mesk:name:NAME" holding the node's name, set only if absent and with an
// expiry (SET NX PX), refreshed every third of the expiry while the connection holding it
// lives, and deleted when it closes, each by a script that touches the key only while it
// still holds this node. A packet for a name held elsewhere goes to one script that looks the
// name up and publishes the bus frame (relay_bus_frame.hpp) on the holder's channel,
// "mesk:node:NODE", in the same step: the command stream is in the order the packets came,
// so no packet waits for a lookup and none overtakes another. Sharded pub/sub (SPUBLISH,
// SSUBSCRIBE) is used where the server has it, plain PUBLISH and SUBSCRIBE elsewhere.
//
// When Redis cannot be reached the node routes locally as before; claims and packets for
// other nodes are answered as unreachable, including those whose reply the lost connection
// took with it (at most once: such a packet may have been delivered). It reconnects with
// backoff (100 ms doubling to 2 s) and claims all its names again; a name another node took
// meanwhile is revoked from its connection, which is told so. A Redis that answers nothing
// for 5 s counts as lost. Memory stays bounded: at most max_pending commands or
// max_outstanding bytes of them await replies (past that, packets for other nodes are held by
// the router, and reading from their senders pauses, until half of that is answered), and a
// reply or message longer than max_reply drops the connection (hiredis's reader holds one
// unfinished reply and at most one read of 64 KiB besides).
#pragma once

#include "relay.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;
struct redisReply;

namespace relay {

enum : unsigned {
    watch_read = 1,
    watch_write = 2
};

// What the directory asks of the event loop: to watch a descriptor for what it is interested
// in (added when new), and to stop watching it just before it is closed.
class watcher {
  public:
    virtual ~watcher() = default;
    virtual void watch(int fd, unsigned interest) = 0;
    virtual void unwatch(int fd) = 0;
};

struct redis_settings {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string node;     // this node's name, unique in the cluster
    std::string password; // sent with AUTH first, unless empty
    std::chrono::milliseconds name_ttl{10000};
    std::size_t max_reply = (std::size_t{16} << 20) + 65536; // longest reply or message taken
    std::size_t max_outstanding = std::size_t{32} << 20;     // bytes of commands awaiting replies
    std::size_t max_pending = 4096;                          // commands awaiting replies
};

struct redis_counters {
    std::uint64_t forwarded = 0;     // packets handed to Redis for another node
    std::uint64_t received = 0;      // packets that came from the bus
    std::uint64_t undeliverable = 0; // of those, for names no connection here holds
    std::uint64_t connects = 0;      // times the directory came up
    std::uint64_t failures = 0;      // times its connection was lost or refused
    std::uint64_t revoked = 0;       // names found held by another node
    bool sharded = false;            // SPUBLISH and SSUBSCRIBE in use
};

class redis_directory final : public directory {
  public:
    using clock = std::chrono::steady_clock;

    redis_directory(redis_settings s, watcher &w);
    ~redis_directory() override;
    redis_directory(const redis_directory &) = delete;
    redis_directory &operator=(const redis_directory &) = delete;

    // The router it answers; set before anything is asked.
    void attach(router &r) { router_ = &r; }

    void claim(ticket t, std::string_view name) override;
    void release(std::string_view name) override;
    bool forward(ticket from, std::string_view target, std::string_view bytes) override;

    bool owns(int fd) const;
    // The event loop found `fd` (one it owns) readable or writable.
    void ready(int fd, bool readable, bool writable);
    // Connects, reconnects and refreshes when due, and gives the answers kept for later.
    void tick(clock::time_point now);
    // Writes what was asked since the last call; once per round of the event loop.
    void flush();

    bool up() const { return up_; }
    const redis_counters &counters() const { return counters_; }

  private:
    enum class kind {
        setup,
        claim,
        release,
        forward,
        refresh
    };
    struct pending {
        explicit pending(kind w, ticket k = {}, std::string n = {})
            : what(w), t(k), name(std::move(n)) {}
        kind what;
        ticket t;
        std::string name;
        std::vector<std::pair<std::string, ticket>> names; // of a refresh
        std::size_t bytes = 0;                             // of the command
        clock::time_point at;                              // when it was sent
    };
    // An answer to a call of the router's, given in the next tick or flush.
    struct deferred {
        bool is_claim;
        ticket t;
        std::string name;
        forward_failure why = forward_failure::bus_unreachable;
    };
    struct link {
        redisContext *c = nullptr;
        unsigned interest = 0;
        bool dirty = false; // hiredis holds commands not yet written
    };

    void connect();
    void fail(const char *why);
    void send(link &l, std::vector<std::string_view> args);
    void command(pending p, std::vector<std::string_view> args);
    void write_out(link &l);
    void read_in(link &l);
    void on_command_reply(const redisReply &r);
    void on_bus_reply(const redisReply &r);
    void setup_done();
    void refresh();
    void answer_deferred();
    void update_interest(link &l);
    std::string key_of(std::string_view name) const;

    redis_settings s_;
    watcher &watcher_;
    router *router_ = nullptr;
    link command_, bus_;
    bool up_ = false, subscribed_ = false;
    bool busy_ = false; // refusing packets until half of what is under way is answered
    std::vector<char> chunk_;
    std::size_t setup_left_ = 0;
    std::string sha_claim_, sha_release_, sha_forward_, sha_forward_sharded_;
    std::vector<std::string *> setup_targets_;
    std::deque<pending> pending_;
    std::size_t outstanding_ = 0; // bytes of the commands in pending_
    std::vector<deferred> deferred_;
    std::map<std::string, ticket, std::less<>> held_; // names granted to this node
    clock::time_point now_ = clock::now(), retry_at_ = clock::now(), refresh_at_, setup_deadline_;
    std::chrono::milliseconds backoff_{100};
    bool logged_down_ = false;
    redis_counters counters_;
};

} // namespace relay
