// The relay's directory over Redis: see relay_redis.hpp.
#include "relay_redis.hpp"

#include "relay_bus_frame.hpp"

#include <hiredis/hiredis.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace relay {

namespace {

// A name's key holds the id of the node that has it, and a node listens on channel_prefix plus its
// own id. The forward script builds the channel from the same prefix and the key's value, so nodes
// that differ in either prefix can't reach each other.
const char *const name_prefix = "mesk:name:";
const char *const channel_prefix = "mesk:node:";
// Bounds how many keys one script call handles, as Redis serves nobody else while a script runs.
const std::size_t names_per_refresh = 512;
const std::chrono::milliseconds first_backoff{100}, last_backoff{2000}, setup_time{3000},
    reply_time{5000};
// What is read from a link at most per readiness, in reads of read_size.
const std::size_t read_size = 65536, reads_per_ready = 4;

// Claims, refreshes and claims again, for every key given: one absent is set to this node
// (ARGV[1]) with the expiry (ARGV[2], ms), one already this node's has its expiry renewed, one
// another node holds is left alone and its index (from 1) returned.
const char *const claim_script = R"lua(
local lost = {}
for i, key in ipairs(KEYS) do
  local holder = redis.call('GET', key)
  if holder == ARGV[1] then
    redis.call('PEXPIRE', key, ARGV[2])
  elseif not holder then
    redis.call('SET', key, ARGV[1], 'NX', 'PX', ARGV[2])
  else
    lost[#lost + 1] = i
  end
end
return lost
)lua";

// Deletes the key only while it holds this node.
const char *const release_script = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)lua";

// Publishes the frame (ARGV[3]) on the channel (prefix ARGV[1]) of the node holding the key:
// the number of subscribers that took it, or -1 when no other node than this one (ARGV[2])
// holds it.
const char *const forward_script = R"lua(
local holder = redis.call('GET', KEYS[1])
if not holder or holder == ARGV[2] then return -1 end
return redis.call('PUBLISH', ARGV[1] .. holder, ARGV[3])
)lua";

// The forward script for sharded pub/sub. The quotes belong to the match, hence 9 characters; the
// script must contain it, or replace() throws on npos.
std::string sharded(std::string script) {
    const std::size_t at = script.find("'PUBLISH'");
    script.replace(at, 9, "'SPUBLISH'");
    return script;
}

bool is(const redisReply &r, int type) {
    return r.type == type;
}

// Uses the length, not a terminator, so a binary frame with zero bytes stays whole. The view lasts
// only as long as the reply.
std::string_view text(const redisReply &r) {
    return r.str ? std::string_view(r.str, r.len) : std::string_view();
}

} // namespace

redis_directory::redis_directory(redis_settings s, watcher &w) : s_(std::move(s)), watcher_(w) {}

// Unwatches first, since redisFree closes the descriptor and its number may then be reused.
// Commands still pending are dropped without telling the router.
redis_directory::~redis_directory() {
    for (link *l : {&command_, &bus_})
        if (l->c) {
            watcher_.unwatch(l->c->fd);
            redisFree(l->c);
        }
}

std::string redis_directory::key_of(std::string_view name) const {
    std::string key(name_prefix);
    key += name;
    return key;
}

bool redis_directory::owns(int fd) const {
    return (command_.c && command_.c->fd == fd) || (bus_.c && bus_.c->fd == fd);
}

// The answer comes later through the router's claimed(), never from inside this call. While the
// bus is down the claim is put in deferred_ and answered as unreachable by the next tick or flush.
void redis_directory::claim(ticket t, std::string_view name) {
    // Claims are not held back when busy: a connection has one at a time.
    if (!up_) {
        deferred_.push_back({true, t, std::string(name)});
        return;
    }
    const std::string key = key_of(name), ttl = std::to_string(s_.name_ttl.count());
    command(pending(kind::claim, t, std::string(name)),
            {"EVALSHA", sha_claim_, "1", key, s_.node, ttl});
}

// Forgets the name before anything else, so that no later refresh renews it even when Redis can't
// be told. The script deletes the key only if this node still holds it, so a release that arrives
// late can't remove another node's claim.
void redis_directory::release(std::string_view name) {
    const auto at = held_.find(name);
    if (at != held_.end()) held_.erase(at);
    if (!up_) return; // it expires
    const std::string key = key_of(name);
    command(pending(kind::release), {"EVALSHA", sha_release_, "1", key, s_.node});
}

// False means nothing was taken and the caller must wait for the router's resume(). While down it
// returns true and reports the failure later through undelivered(). A frame larger than
// max_outstanding is still sent when nothing else is outstanding; otherwise it could never go.
bool redis_directory::forward(ticket from, std::string_view target, std::string_view bytes) {
    if (!up_) {
        deferred_.push_back({false, from, std::string(target), forward_failure::bus_unreachable});
        return true;
    }
    // Past the limits it takes nothing until half of what is under way is answered, so the
    // router does not go over what it holds for every reply.
    if (busy_ || (outstanding_ > 0 && (pending_.size() >= s_.max_pending ||
                                       outstanding_ + bytes.size() > s_.max_outstanding))) {
        busy_ = true;
        return false;
    }
    const std::string key = key_of(target);
    const std::string frame = encode({s_.node, target, bytes});
    ++counters_.forwarded;
    command(pending(kind::forward, from, std::string(target)),
            {"EVALSHA", counters_.sharded ? sha_forward_sharded_ : sha_forward_, "1", key,
             channel_prefix, s_.node, frame});
    return true;
}

// Every command on the command link must pass through here: its replies carry no id and are
// matched to pending_ by order alone. The cost is each argument's size plus 16, so "ab" and "cde"
// count as 2 + 16 + 3 + 16 = 37; on_command_reply subtracts the same p.bytes.
void redis_directory::command(pending p, std::vector<std::string_view> args) {
    for (std::string_view a : args)
        p.bytes += a.size() + 16;
    outstanding_ += p.bytes;
    p.at = now_;
    send(command_, std::move(args));
    pending_.push_back(std::move(p));
}

// Only queues: hiredis formats the arguments into its own output buffer, so the views need to live
// no longer than this call. The socket is written by flush() or ready().
void redis_directory::send(link &l, std::vector<std::string_view> args) {
    std::vector<const char *> argv;
    std::vector<std::size_t> lengths;
    for (std::string_view a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    redisAppendCommandArgv(l.c, int(argv.size()), argv.data(), lengths.data());
    l.dirty = true;
}

// Starts both connections without waiting and queues the setup commands behind them. The bus
// counts as up only after every setup reply has come and the subscription is confirmed, all before
// setup_deadline_.
void redis_directory::connect() {
    for (link *l : {&command_, &bus_}) {
        l->c = redisConnectNonBlock(s_.host.c_str(), s_.port);
        if (!l->c || l->c->err) return fail(l->c ? l->c->errstr : "out of memory");
        l->interest = watch_read | watch_write; // writable once connected
        l->dirty = false;
        watcher_.watch(l->c->fd, l->interest);
    }
    setup_left_ = 0;
    subscribed_ = false;
    setup_deadline_ = now_ + setup_time;
    // The tag travels as the pending command's name and tells on_command_reply which step was
    // answered; setup_left_ counts the steps still open.
    const auto setup = [&](std::string tag, std::vector<std::string_view> args) {
        ++setup_left_;
        command(pending(kind::setup, {}, std::move(tag)), std::move(args));
    };
    if (!s_.password.empty()) {
        setup("auth", {"AUTH", s_.password});
        // Sent directly, as bus replies are not matched against pending_; on_bus_reply skips a
        // success and fails on an error.
        send(bus_, {"AUTH", s_.password});
    }
    // A server without sharded pub/sub answers this with an error.
    setup("probe", {"SPUBLISH", "mesk:probe", ""});
    setup("claim", {"SCRIPT", "LOAD", claim_script});
    setup("release", {"SCRIPT", "LOAD", release_script});
    setup("forward", {"SCRIPT", "LOAD", forward_script});
    // Needs a name of its own: the arguments are views, and the string must outlive the call
    // below.
    const std::string sharded_forward = sharded(forward_script);
    setup("forward_sharded", {"SCRIPT", "LOAD", sharded_forward});
}

// Drops both links together and answers everything under way. The state is reset before the router
// is called, so a claim or forward made from its callbacks sees up_ false and is deferred instead
// of reaching a freed link.
void redis_directory::fail(const char *why) {
    ++counters_.failures;
    // Logged once per outage, and before the links are freed, because why may point into a link's
    // own error text.
    if (!logged_down_)
        std::fprintf(stderr, "mesk_relay: redis %s:%d: %s; routing locally, retrying\n",
                     s_.host.c_str(), s_.port, why);
    logged_down_ = true;
    up_ = false;
    subscribed_ = false;
    for (link *l : {&command_, &bus_}) {
        if (!l->c) continue;
        watcher_.unwatch(l->c->fd);
        redisFree(l->c);
        l->c = nullptr;
        l->interest = 0;
        l->dirty = false;
    }
    // Moved out first, so the loop runs over a list that callbacks can't change. Setup, release
    // and refresh commands have nobody waiting and are just dropped.
    std::deque<pending> lost;
    lost.swap(pending_);
    outstanding_ = 0;
    setup_left_ = 0;
    for (const pending &p : lost) {
        if (p.what == kind::forward)
            router_->undelivered(p.t, p.name, forward_failure::bus_unreachable);
        else if (p.what == kind::claim)
            router_->claimed(p.t, p.name, claim_answer::unreachable);
    }
    if (busy_) {
        busy_ = false;
        router_->resume(); // what it held is answered as undelivered now
    }
    // After a working connection the waits are 100, 200, 400, 800, 1600 and then 2000 ms for each
    // further try; setup_done starts them over.
    retry_at_ = now_ + backoff_;
    backoff_ = std::min(backoff_ * 2, last_backoff);
}

// The clock moves only here: deadlines and command times use the now_ of the last tick, so it is
// set before anything else.
void redis_directory::tick(clock::time_point now) {
    now_ = now;
    if (!command_.c && now_ >= retry_at_) connect();
    if (command_.c && !up_ && now_ >= setup_deadline_) fail("no answer in time");
    // Replies come in order, so the front is the oldest command and checking it alone is enough.
    if (up_ && !pending_.empty() && now_ - pending_.front().at >= reply_time)
        fail("no reply in time");
    if (up_ && now_ >= refresh_at_) refresh();
    answer_deferred();
}

// Has to run after work that may have queued commands, since send() neither writes nor changes
// what is watched. A failed write closes both links, hence the return inside the loop.
void redis_directory::flush() {
    answer_deferred();
    for (link *l : {&command_, &bus_}) {
        if (!l->c) continue;
        write_out(*l);
        if (!l->c) return; // failed
        update_interest(*l);
    }
}

// Swaps the list out before calling the router, whose callbacks may defer more; the outer loop
// then takes those too.
void redis_directory::answer_deferred() {
    while (!deferred_.empty()) {
        std::vector<deferred> now;
        now.swap(deferred_);
        for (const deferred &d : now) {
            if (d.is_claim)
                router_->claimed(d.t, d.name, claim_answer::unreachable);
            else
                router_->undelivered(d.t, d.name, d.why);
        }
    }
}

// Asks for writability only while output is left, since an idle socket is nearly always writable
// and would keep waking the loop. The watcher is called only on a change.
void redis_directory::update_interest(link &l) {
    const unsigned interest = watch_read | (l.dirty ? unsigned(watch_write) : 0u);
    if (interest != l.interest) {
        l.interest = interest;
        watcher_.watch(l.c->fd, interest);
    }
}

// One write of what hiredis holds for the link; the rest, if any, when it is writable.
void redis_directory::write_out(link &l) {
    if (!l.dirty) return;
    int done = 0;
    // hiredis sets done once its buffer is empty; after a partial write the link stays dirty.
    if (redisBufferWrite(l.c, &done) != REDIS_OK) return fail(l.c->errstr);
    l.dirty = !done;
}

// The descriptor must be one that owns() accepts, as whatever isn't the command link is taken for
// the bus. Either step may fail and free the link, so l.c is checked after each.
void redis_directory::ready(int fd, bool readable, bool writable) {
    link &l = command_.c && command_.c->fd == fd ? command_ : bus_;
    if (writable) {
        write_out(l);
        if (!l.c) return;
    }
    if (readable) {
        read_in(l);
        if (!l.c) return;
    }
    update_interest(l);
}

// Feeds hiredis's parser from recv and handles each complete reply at once. At most 4 reads of
// 65536 bytes, 256 KiB, are taken per readiness, so one link can't keep the others waiting.
void redis_directory::read_in(link &l) {
    std::vector<char> &chunk = chunk_;
    chunk.resize(read_size);
    for (std::size_t round = 0; round < reads_per_ready; ++round) {
        const ssize_t got = ::recv(l.c->fd, chunk.data(), chunk.size(), 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (got < 0) return fail(std::strerror(errno));
        if (got == 0) return fail("Redis closed the connection");
        if (redisReaderFeed(l.c->reader, chunk.data(), std::size_t(got)) != REDIS_OK)
            return fail(l.c->reader->errstr);
        for (;;) {
            void *reply = nullptr;
            if (redisGetReplyFromReader(l.c, &reply) != REDIS_OK) return fail(l.c->errstr);
            if (!reply) break;
            if (&l == &command_)
                on_command_reply(*static_cast<redisReply *>(reply));
            else
                on_bus_reply(*static_cast<redisReply *>(reply));
            // The reply belongs to this loop, not to the link, so it is freed even when handling
            // it closed the link.
            freeReplyObject(reply);
            if (!l.c) return; // a reply made it fail
        }
        // What is left is one unfinished reply: past the limit, the connection is dropped.
        if (l.c->reader->len - l.c->reader->pos > s_.max_reply)
            return fail("a reply past the limit");
        // A short read means the socket was drained for now, which saves a recv that would only
        // return EAGAIN.
        if (std::size_t(got) < chunk.size()) return;
    }
}

// Takes the oldest pending command as the one answered, and removes it before any callback, since
// callbacks may queue new commands.
void redis_directory::on_command_reply(const redisReply &r) {
    if (pending_.empty()) return fail("a reply nobody asked for");
    pending p = std::move(pending_.front());
    pending_.pop_front();
    outstanding_ -= p.bytes;
    // Both counts must fall to half their limits: with max_pending 1000, forwarding resumes at 500
    // or fewer. busy_ is cleared first because forward() refuses while it is set.
    if (busy_ && pending_.size() <= s_.max_pending / 2 && outstanding_ <= s_.max_outstanding / 2) {
        busy_ = false;
        router_->resume();
        if (!command_.c) return; // it failed meanwhile
    }
    switch (p.what) {
    case kind::setup:
        // An error here only selects plain pub/sub; in any other step it fails the connection.
        if (p.name == "probe") {
            counters_.sharded = !is(r, REDIS_REPLY_ERROR);
        } else if (is(r, REDIS_REPLY_ERROR)) {
            const std::string why = "setup: " + std::string(text(r));
            return fail(why.c_str());
        } else if (p.name != "auth") {
            std::string &sha = p.name == "claim"     ? sha_claim_
                               : p.name == "release" ? sha_release_
                               : p.name == "forward" ? sha_forward_
                                                     : sha_forward_sharded_;
            // SCRIPT LOAD answers with the script's hash, which EVALSHA then uses. It is stored
            // anew on each connection, as a restarted Redis has lost its scripts.
            sha = std::string(text(r));
        }
        // The subscription waits for the last step because its kind depends on the probe's answer.
        if (--setup_left_ == 0) {
            const std::string channel = channel_prefix + s_.node;
            send(bus_, {counters_.sharded ? "SSUBSCRIBE" : "SUBSCRIBE", channel});
        }
        return;
    case kind::claim: {
        claim_answer a = claim_answer::unreachable;
        // The script lists the keys it lost: an empty array means the name is ours, {1} that
        // another node has it. An error leaves the answer unreachable.
        if (is(r, REDIS_REPLY_ARRAY))
            a = r.elements == 0 ? claim_answer::granted : claim_answer::taken;
        // A true return means the router still wants the name, and held_ is what keeps it
        // refreshed.
        if (router_->claimed(p.t, p.name, a))
            held_[p.name] = p.t;
        else if (a == claim_answer::granted) // asked for by a connection gone since
            release(p.name);
        return;
    }
    case kind::release: return;
    case kind::forward:
        // A positive count means a subscriber took the frame. Below, -1 means no other node holds
        // the name, 0 that a node holds it but nobody listens on its channel, and an error that
        // the script didn't run.
        if (is(r, REDIS_REPLY_INTEGER) && r.integer > 0) return;
        router_->undelivered(p.t, p.name,
                             !is(r, REDIS_REPLY_INTEGER) ? forward_failure::bus_unreachable
                             : r.integer < 0             ? forward_failure::nonexistent
                                                         : forward_failure::node_unreachable);
        return;
    case kind::refresh:
        // On an error the names stay held, and the next refresh tries again.
        if (!is(r, REDIS_REPLY_ARRAY)) return;
        for (std::size_t i = 0; i < r.elements; ++i) {
            const redisReply &e = *r.element[i];
            if (!is(e, REDIS_REPLY_INTEGER) || e.integer < 1 ||
                std::size_t(e.integer) > p.names.size())
                continue;
            // Lua counts from 1, so a returned 2 is p.names[1]. The references stay valid through
            // the callback because p is local.
            const auto &[name, t] = p.names[std::size_t(e.integer) - 1];
            const auto at = held_.find(name);
            // The name may have been released and claimed by another connection while the refresh
            // was under way; the serial tells them apart, so the newer holder is not revoked.
            if (at == held_.end() || at->second.serial != t.serial) continue; // since released
            held_.erase(at);
            ++counters_.revoked;
            router_->revoked(t, name);
        }
        return;
    }
}

// Subscription replies and messages arrive as arrays of type, channel and a third value, which is
// the frame for a message. An error, whether to AUTH or to the subscription, takes the whole
// directory down.
void redis_directory::on_bus_reply(const redisReply &r) {
    if (is(r, REDIS_REPLY_ERROR)) {
        const std::string why = "bus: " + std::string(text(r));
        return fail(why.c_str());
    }
    if (!is(r, REDIS_REPLY_ARRAY) || r.elements < 3 || !is(*r.element[0], REDIS_REPLY_STRING))
        return; // AUTH's answer
    const std::string_view type = text(*r.element[0]);
    if (type == "subscribe" || type == "ssubscribe") {
        if (!subscribed_) setup_done();
        return;
    }
    if ((type != "message" && type != "smessage") || !is(*r.element[2], REDIS_REPLY_STRING)) return;
    ++counters_.received;
    const std::optional<bus_frame> f = decode(text(*r.element[2]));
    // Counts both a frame that can't be decoded and one whose target the router didn't accept; the
    // sending node is not told.
    if (!f || !router_->deliver(f->target, f->packet)) ++counters_.undeliverable;
}

// Runs once per connection, when the subscription is confirmed. Claims are accepted only from here
// on, so a name newly claimed is not announced before this node can receive frames for it.
void redis_directory::setup_done() {
    subscribed_ = true;
    up_ = true;
    ++counters_.connects;
    backoff_ = first_backoff;
    if (logged_down_)
        std::fprintf(stderr, "mesk_relay: redis %s:%d: connected again, claiming %zu names\n",
                     s_.host.c_str(), s_.port, held_.size());
    logged_down_ = false;
    refresh(); // claims again what this node held
}

// Renews all held names with the claim script, which also sets again those that expired. Running
// at a third of the expiry, every 10 s for one of 30 s, it leaves time for another try before a
// key lapses.
void redis_directory::refresh() {
    refresh_at_ = now_ + s_.name_ttl / 3;
    const std::string ttl = std::to_string(s_.name_ttl.count());
    for (auto at = held_.begin(); at != held_.end();) {
        pending p(kind::refresh);
        std::vector<std::string> keys;
        // Shares its iterator with the outer loop, so each batch goes on where the last ended:
        // 1200 names make 512, 512 and 176. p.names is filled in the order of the keys, which is
        // what lets the reply's indexes find the names.
        for (; at != held_.end() && keys.size() < names_per_refresh; ++at) {
            keys.push_back(key_of(at->first));
            p.names.emplace_back(at->first, at->second);
        }
        const std::string count = std::to_string(keys.size());
        // Built only once keys is complete, as its growth would invalidate the views. The count
        // tells Redis where the keys end and the script's other arguments begin.
        std::vector<std::string_view> args = {"EVALSHA", sha_claim_, count};
        args.insert(args.end(), keys.begin(), keys.end());
        args.push_back(s_.node);
        args.push_back(ttl);
        command(std::move(p), std::move(args));
    }
}

} // namespace relay
