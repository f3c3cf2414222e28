// The benchmark corpora. Everything derives from a splitmix64 sequence of our own rather than
// the standard library's distributions, so a seed gives the same bytes with every standard
// library; the log-normal body sizes alone use floating point (exp, log, cos).
#include "corpus.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>

namespace mesk_bench {
namespace {

// Builds, from fixed seeds, the chat-like packets and the list and dictionary values that the
// benchmarks read. A small random sequence drives two generators: one draws messages into flat
// vectors and one text block, the other draws typed values into deques. make_packet_corpus() draws
// until the size is reached, turns string offsets into pointers, then renders each message in
// three encodings and its routing lines once more on their own. main_values() does the same for
// values, rendering them back to back. The three accessors build on first use and keep the result
// in function statics, so callers share one read-only copy. Order matters throughout: pointers are
// taken only once the storage behind them has stopped moving.
class rng {
  public:
    explicit rng(std::uint64_t seed) : state_(seed) {}

    // Each call advances the state by one step, so an extra, dropped or reordered draw anywhere
    // shifts the values that follow it and changes the corpus.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // `n` must not be 0. The result lies in 0 to n - 1.
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    // Keeping the top 53 bits, as many as a double's significand holds, makes the conversion exact
    // and the result lie in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // N is deduced from the array, so the table's length enters the draw: adding an entry to a
    // table changes the corpora drawn from it.
    template <class T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

    // A standard normal deviate (Box-Muller).
    double normal() {
        // unit() can return 0, whose logarithm is infinite; taking it from 1 moves the excluded
        // end to 0.
        const double u = 1.0 - unit(); // in (0, 1]
        const double v = unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

  private:
    std::uint64_t state_;
};

// No host may contain '~': entity_modifiers() finds the nick in a person's uniform by searching
// for the last one.
const char *const hosts[] = {"example.org",      "chat.example.net:4404", "talk.example.com",
                             "h1.example.org",   "relay.example.net:99d", "example.com",
                             "im.example.org:g", "node7.example.net"};
const char *const rooms[] = {"lobby",  "news",    "dev", "music", "games",
                             "random", "support", "ops", "cafe",  "help"};
const char *const syllables[] = {"al", "bo", "ca", "de", "el", "fi", "go", "ha", "is", "jo",
                                 "ka", "li", "mo", "nu", "or", "pa", "ri", "sa", "to", "vi"};
const char *const words[] = {
    "hello", "the",   "a",       "is",     "we",      "you",     "meeting",
    "at",    "noon",  "ok",      "thanks", "see",     "it",      "that",
    "build", "green", "release", "on",     "Friday",  "lol",     "and",
    "then",  "what",  "about",   "server", "restart", "tonight", "sure",
    "I",     "think", "so",      "maybe",  "later",   "link",    "https://example.org/x?y=1",
    "ping",  ":)",    "done"};
const char *const languages[] = {"en", "de", "fr", "es", "it", "nl", "sv", "pl"};

// A method is drawn in proportion to its weight. The weights below add up to 100, so they read as
// percentages, but method() sums them itself and needs no particular total.
struct method_weight {
    const char *method;
    unsigned weight;
};
const method_weight methods[] = {
    {"_message_public", 50},      {"_message_private", 20},     {"_message", 5},
    {"_message_action", 5},       {"_notice_context_enter", 8}, {"_notice_context_leave", 7},
    {"_status_presence_here", 5},
};

// Appends messages to a corpus it holds by reference. Call add_message() as often as needed, then
// finish() once; until then the `data` pointers of the strings are null and only their lengths can
// be used.
class generator {
  public:
    generator(std::uint64_t seed, packet_corpus &out) : rng_(seed), out_(out) {}

    // Appends the routing modifiers, then the entity modifiers, then method and body. finish()
    // walks the strings in this same order, so a new keep() call here needs its counterpart there.
    // The two modifier ranges of a message are adjacent, and those of successive messages follow
    // without gaps.
    void add_message(size_t body_size) {
        message m{};
        const std::string source = person_uniform();
        m.routing_first = out_.modifiers.size();
        add(':', "_source", source, MESK_LENGTH_OMITTED);
        add(':', "_target", rng_.chance(70) ? room_uniform() : person_uniform(),
            MESK_LENGTH_OMITTED);
        // The counter advances only for messages that carry it, so the written values run 1, 2, 3
        // without gaps.
        if (rng_.chance(50)) add(':', "_counter", std::to_string(++counter_), MESK_LENGTH_OMITTED);
        m.routing_count = out_.modifiers.size() - m.routing_first;

        m.entity_first = out_.modifiers.size();
        entity_modifiers(source);
        m.entity_count = out_.modifiers.size() - m.entity_first;

        m.method = keep(method());
        m.body = keep(body(body_size == 0 ? drawn_body_size() : body_size));
        out_.body_bytes += m.body.length;
        out_.messages.push_back(m);
    }

  private:
    // While the corpus grows, strings hold their offset in `text`; finish() makes them pointers.
    mesk_string keep(const std::string &s) {
        // `text` may reallocate as it grows, which would leave a pointer taken now dangling; the
        // offset recorded next stays valid.
        const mesk_string kept{s.size(), nullptr};
        offsets_.push_back(out_.text.size());
        out_.text += s;
        return kept;
    }

  public:
    // Replays the offsets in the order keep() recorded them: name and value of each modifier, then
    // method and body, message by message. One running modifier index suffices because the ranges
    // are contiguous. Text appended afterwards could move the block and invalidate the pointers.
    void finish() {
        size_t next = 0;
        const auto place = [&](mesk_string &s) { s.data = out_.text.data() + offsets_[next++]; };
        size_t modifier = 0;
        for (message &m : out_.messages) {
            for (size_t i = 0; i < m.routing_count + m.entity_count; ++i) {
                place(out_.modifiers[modifier].name);
                place(out_.modifiers[modifier].value);
                ++modifier;
            }
            place(m.method);
            place(m.body);
        }
    }

  private:
    void add(char oper, const char *name, std::string value, mesk_length_mode flag) {
        mesk_modifier m{};
        m.oper = oper;
        m.name = keep(name);
        // Name before value, as finish() takes them; swapping these two statements would exchange
        // their pointers.
        m.value = keep(std::move(value));
        m.flag = flag;
        out_.modifiers.push_back(m);
    }

    // Two to four syllables of two letters, so 4 to 8 characters.
    std::string nick() {
        std::string n;
        const size_t parts = 2 + rng_.below(3);
        for (size_t i = 0; i < parts; ++i)
            n += rng_.pick(syllables);
        return n;
    }
    std::string person_uniform() {
        return std::string("mesk://") + rng_.pick(hosts) + "/~" + nick();
    }
    std::string room_uniform() {
        return std::string("mesk://") + rng_.pick(hosts) + "/@" + rng_.pick(rooms);
    }

    // Two to four of the entity variables, each with its value length written or not.
    void entity_modifiers(const std::string &source) {
        enum {
            nick_var,
            time_var,
            color_var,
            language_var,
            tag_var,
            members_var,
            reply_var
        };
        int vars[] = {nick_var, time_var, color_var, language_var, tag_var, members_var, reply_var};
        const size_t count = 2 + rng_.below(3);
        for (size_t i = 0; i < count; ++i) {
            // A partial shuffle: slot i is swapped with a random slot from i onward, so no
            // variable occurs twice in a message. With i = 1 the partner is one of slots 1 to 6,
            // and the choice made for slot 0 stays put.
            std::swap(vars[i], vars[i + rng_.below(std::size(vars) - i)]);
            const mesk_length_mode flag =
                rng_.chance(50) ? MESK_LENGTH_REQUIRED : MESK_LENGTH_OMITTED;
            const char oper = rng_.chance(85) ? ':' : '=';
            char hex[32];
            switch (vars[i]) {
            case nick_var: add(oper, "_nick", source.substr(source.rfind('~') + 1), flag); break;
            case time_var:
                add(oper, "_time_sent", std::to_string(1766000000 + rng_.below(1000000)), flag);
                break;
            case color_var:
                // The draw stays below 2^24, so it fits six hex digits and the value is 7
                // characters long.
                std::snprintf(hex, sizeof hex, "#%06x", static_cast<unsigned>(rng_.below(1 << 24)));
                add(oper, "_color_nick", hex, flag);
                break;
            case language_var: add(oper, "_language", rng_.pick(languages), flag); break;
            case tag_var:
                // The shift leaves 48 bits, which is 12 hex digits, padded with zeros; with the
                // terminator that takes 13 of the 32 bytes in `hex`.
                std::snprintf(hex, sizeof hex, "%012llx",
                              static_cast<unsigned long long>(rng_.next() >> 16));
                add(oper, "_tag_reply", hex, flag);
                break;
            case members_var: {
                // Each member is appended with its own leading delimiter, so two members give a
                // value such as "| ~alfi| ~bogo".
                std::string list;
                const size_t members = 1 + rng_.below(4);
                for (size_t k = 0; k < members; ++k)
                    list += "| ~" + nick();
                add(oper, "_list_members", list, flag);
                break;
            }
            case reply_var: add(oper, "_uniform_reply", room_uniform(), flag); break;
            }
        }
    }

    std::string method() {
        unsigned total = 0;
        for (const auto &m : methods)
            total += m.weight;
        // Walks the table, subtracting weights until the draw falls inside one. A draw of 72
        // becomes 22 after the first entry and 2 after the second, which is below 5, so the third,
        // "_message", is chosen.
        unsigned at = static_cast<unsigned>(rng_.below(total));
        for (const auto &m : methods) {
            if (at < m.weight) return m.method;
            at -= m.weight;
        }
        // Not reached while the weights are summed from the same table, since the draw is below
        // that sum; it gives the function a value on every path.
        return methods[0].method;
    }

    // Log-normal around 100 bytes, kept within 16 bytes and 4 KiB.
    size_t drawn_body_size() {
        // The median is 100 because the normal deviate has median 0. One deviation up gives 100 *
        // e^0.9, about 246 bytes, and one down about 41.
        const double size = std::exp(std::log(100.0) + 0.9 * rng_.normal());
        return std::clamp<size_t>(static_cast<size_t>(size), 16, 4096);
    }

    // Words and spaces, now and then a new line, cut to exactly `size` bytes.
    std::string body(size_t size) {
        std::string b;
        while (b.size() < size) {
            if (!b.empty()) b += rng_.chance(2) ? '\n' : ' ';
            b += rng_.pick(words);
        }
        // The loop leaves at least `size` bytes, so this only ever shortens, possibly in the
        // middle of a word.
        b.resize(size);
        return b;
    }

    rng rng_;
    packet_corpus &out_;
    std::uint64_t counter_ = 0;
    std::vector<size_t> offsets_; // of every kept string, in the order kept
};

// Modifiers become header fields, routing ones first, and the method becomes the request path. The
// generated names and values hold no line breaks, so none can end a header early; newlines occur
// only in the body, which Content-Length covers.
void append_http(std::string &out, const packet_corpus &c, const message &m) {
    out += "POST /";
    out.append(m.method.data, m.method.length);
    out += " HTTP/1.1\r\n";
    for (size_t i = 0; i < m.routing_count + m.entity_count; ++i) {
        const mesk_modifier &mod =
            c.modifiers[i < m.routing_count ? m.routing_first + i
                                            : m.entity_first + (i - m.routing_count)];
        out.append(mod.name.data, mod.name.length);
        out += ": ";
        out.append(mod.value.data, mod.value.length);
        out += "\r\n";
    }
    out += "Content-Length: " + std::to_string(m.body.length) + "\r\n\r\n";
    out.append(m.body.data, m.body.length);
}

// Writes length, then bytes: "hello" becomes "$5\r\nhello\r\n".
void append_bulk(std::string &out, const mesk_string &s) {
    out += '$' + std::to_string(s.length) + "\r\n";
    out.append(s.data, s.length);
    out += "\r\n";
}

void append_resp(std::string &out, const packet_corpus &c, const message &m) {
    const size_t fields = m.routing_count + m.entity_count;
    // Each modifier takes two elements, name and value, and method and body add two more: five
    // modifiers announce "*12".
    out += '*' + std::to_string(2 * fields + 2) + "\r\n";
    for (size_t i = 0; i < fields; ++i) {
        const mesk_modifier &mod =
            c.modifiers[i < m.routing_count ? m.routing_first + i
                                            : m.entity_first + (i - m.routing_count)];
        append_bulk(out, mod.name);
        append_bulk(out, mod.value);
    }
    append_bulk(out, m.method);
    append_bulk(out, m.body);
}

} // namespace

// Taking the address of the first modifier of each range is valid because the generator gives
// every message at least two routing and two entity modifiers. Those addresses point into
// `modifiers`, so packets meant to last are assembled after that vector has stopped growing.
void packet_corpus::assemble(size_t i, mesk_packet &packet) const noexcept {
    const message &m = messages[i];
    mesk_packet_init(&packet, &modifiers[m.routing_first], m.routing_count,
                     &modifiers[m.entity_first], m.entity_count, m.method.data, m.method.length,
                     m.body.data, m.body.length, 0, MESK_LENGTH_UNDECIDED);
}

// Needs routing[i], so it can be called only after render_routing() has recorded that message's
// lines.
void packet_corpus::assemble_routed(size_t i, mesk_routed_packet &packet) const noexcept {
    const message &m = messages[i];
    mesk_routed_init(&packet, routing[i].data, routing[i].length, &modifiers[m.entity_first],
                     m.entity_count, m.method.data, m.method.length, m.body.data, m.body.length, 0,
                     MESK_LENGTH_UNDECIDED);
}

namespace {

// Renders every message's routing header once, into one block.
void render_routing(packet_corpus &c) {
    size_t total = 0;
    for (const mesk_packet &p : c.packets)
        total += p.routing_length;
    // Sized in full before any pointer into it is taken; growing it piece by piece could move the
    // lines already recorded in `routing`.
    c.routing_text.resize(total);
    char *out = c.routing_text.data();
    for (const mesk_packet &p : c.packets) {
        if (mesk_render_header(&p.routing, out, p.routing_length) != MESK_RENDER_OK) std::abort();
        c.routing.push_back({p.routing_length, out});
        out += p.routing_length;
    }
    // Comes after the loop because assemble_routed() reads the entries of `routing` filled there.
    c.routed.resize(c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i)
        c.assemble_routed(i, c.routed[i]);
}

} // namespace

packet_corpus make_packet_corpus(std::uint64_t seed, size_t bytes, size_t body_size) {
    packet_corpus c;
    generator g(seed, c);
    // Messages are drawn until their packets fill `bytes`; sizes are counted as they come
    // (assembly reads lengths only, so the strings need not be in place yet).
    size_t total = 0;
    // The last message may carry the total past `bytes`, since a packet is never cut.
    while (total < bytes) {
        g.add_message(body_size);
        // A throwaway record, used for its length alone: later messages may reallocate
        // `modifiers`, so the packets to keep are assembled again below.
        mesk_packet p{};
        c.assemble(c.messages.size() - 1, p);
        total += p.length;
    }
    g.finish();
    c.packets.resize(c.messages.size());
    // `total` is the sum of the packet lengths, so rendering each into exactly its own length
    // fills the buffer to the last byte.
    c.mesk.resize(total);
    char *out = c.mesk.data();
    for (size_t i = 0; i < c.messages.size(); ++i) {
        c.assemble(i, c.packets[i]);
        if (mesk_render(&c.packets[i], out, c.packets[i].length) != MESK_RENDER_OK) std::abort();
        out += c.packets[i].length;
        append_http(c.http, c, c.messages[i]);
        append_resp(c.resp, c, c.messages[i]);
    }
    render_routing(c);
    c.lines = static_cast<size_t>(std::count(c.mesk.begin(), c.mesk.end(), '\n'));
    return c;
}

// The first call pays for the whole construction, so fetch the corpus before a timed loop starts.
const packet_corpus &main_corpus() {
    static const packet_corpus corpus = make_packet_corpus(0x6d65736b2d31, 16u << 20);
    return corpus;
}

const packet_corpus &sized_corpus(size_t body_size) {
    // A map keeps its elements in place when others are inserted, so references returned earlier
    // stay valid as more sizes are built. Access is not synchronised.
    static std::map<size_t, packet_corpus> corpora;
    auto found = corpora.find(body_size);
    if (found == corpora.end())
        found = corpora
                    .emplace(body_size,
                             make_packet_corpus(0x6d65736b2d32 + body_size, 4u << 20, body_size))
                    .first;
    return found->second;
}

namespace {

const char *const value_types[] = {"_nick", "_uniform", "_amount", "_time"};
const char *const dict_keys[] = {"name",   "age",  "city",      "avatar",
                                 "status", "lang", "last seen", "x{y}"};

class value_generator {
  public:
    explicit value_generator(value_corpus &out) : rng_(0x6d65736b2d33), out_(out) {}

    // Can return a pointer at once, unlike the packet generator's keep(): appending to a deque
    // leaves existing elements where they are, so even a short string stored inside its own object
    // keeps its address.
    mesk_string keep(std::string s) {
        out_.text.push_back(std::move(s));
        return {out_.text.back().size(), out_.text.back().data()};
    }

    // Short nicks, numbers, uniforms, and now and then a value holding a delimiter.
    std::string value() {
        // Six equally likely outcomes, two of them nicks. The last gives "a|b" or "{c}", so about
        // one value in six holds a delimiter.
        switch (rng_.below(6)) {
        case 0:
        case 1: return std::string(rng_.pick(syllables)) + rng_.pick(syllables);
        case 2: return std::to_string(rng_.below(100000));
        case 3: return std::string("mesk://") + rng_.pick(hosts) + "/~" + rng_.pick(syllables);
        case 4: return std::string(rng_.pick(words)) + " " + rng_.pick(words);
        default: return rng_.chance(50) ? "a|b" : "{c}";
        }
    }

    mesk_elem elem() {
        mesk_elem e{};
        if (rng_.chance(20)) e.type = keep(rng_.pick(value_types));
        e.value = keep(value());
        return e;
    }

    void list() {
        // Two to eight elements. The vector lives in a deque and is not resized later, so the
        // pointer handed to the list stays good.
        auto &elems = out_.elems.emplace_back(2 + rng_.below(7));
        for (auto &e : elems)
            e = elem();
        mesk_list l{};
        mesk_list_init(&l, elems.data(), elems.size());
        if (rng_.chance(50)) l.type = keep("_list_members");
        // Comes after the type is set so that the length takes it into account; main_values()
        // sizes its buffer and advances its output by this length.
        mesk_list_length_set(&l);
        out_.lists.push_back(l);
    }

    void dict() {
        auto &entries = out_.entries.emplace_back(2 + rng_.below(5));
        for (auto &e : entries) {
            e = mesk_dict_entry{};
            // Keys are drawn independently, so one dictionary can hold the same key twice.
            e.key.value = keep(rng_.pick(dict_keys));
            e.value = elem();
        }
        mesk_dict d{};
        mesk_dict_init(&d, entries.data(), entries.size());
        if (rng_.chance(50)) d.type = keep("_dict_profile");
        mesk_dict_length_set(&d);
        out_.dicts.push_back(d);
    }

  private:
    rng rng_;
    value_corpus &out_;
};

} // namespace

const value_corpus &main_values() {
    static const value_corpus corpus = [] {
        value_corpus c;
        value_generator g(c);
        // Lists and dictionaries take turns on one random sequence, so a change to how either is
        // drawn alters both.
        for (int i = 0; i < 20000; ++i) {
            g.list();
            g.dict();
        }
        size_t list_total = 0, dict_total = 0;
        for (const auto &l : c.lists)
            list_total += l.length;
        for (const auto &d : c.dicts)
            dict_total += d.length;
        // Both buffers get their final size before list_out and dict_out record pointers into
        // them.
        c.list_bytes.resize(list_total);
        c.dict_bytes.resize(dict_total);
        char *out = c.list_bytes.data();
        for (const auto &l : c.lists) {
            if (mesk_render_list(&l, out, l.length) != MESK_RENDER_OK) std::abort();
            c.list_out.push_back({l.length, out});
            out += l.length;
        }
        out = c.dict_bytes.data();
        for (const auto &d : c.dicts) {
            if (mesk_render_dict(&d, out, d.length) != MESK_RENDER_OK) std::abort();
            c.dict_out.push_back({d.length, out});
            out += d.length;
        }
        return c;
    }();
    return corpus;
}

} // namespace mesk_bench
