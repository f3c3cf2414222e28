// The examples of the protocol primer (docs/protocol.md) read back as annotated. Each fenced
// block tagged mesk, mesk-list, mesk-dict, mesk-index, mesk-update or mesk-uniform holds bytes
// and annotations; the bytes are parsed with the library (packets also fed one byte at a time)
// and what the parsers find is written in the annotations' own form and compared with them.
// Packets, lists and dictionaries are also built from the annotations with the library's
// length decisions and must give the example's bytes.
#include <mesk.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// `tag` is all that follows the three backticks of the opening fence, and `lines` leaves out both
// fences.
struct block {
    std::string tag;
    int line = 0; // line of the opening fence in the primer
    std::vector<std::string> lines;
};

// Returns the blocks in primer order. An unreadable file records a failure and gives an empty
// vector.
std::vector<block> primer_blocks() {
    std::ifstream in(MESK_PRIMER_PATH);
    EXPECT_TRUE(in) << "cannot read " << MESK_PRIMER_PATH;
    std::vector<block> blocks;
    std::string text;
    bool inside = false;
    for (int number = 1; std::getline(in, text); ++number) {
        // A line beginning with three backticks toggles between prose and block, so a closing
        // fence is never stored. An indented fence is not recognised.
        if (text.rfind("```", 0) == 0) {
            inside = !inside;
            if (inside) blocks.push_back({text.substr(3), number, {}});
        } else if (inside) {
            blocks.back().lines.push_back(text);
        }
    }
    return blocks;
}

// The tag is compared whole, so "mesk" does not also pick up "mesk-list". Finding nothing is a
// failure, because the tests' loops would otherwise pass without checking anything.
std::vector<block> blocks_tagged(const std::string &tag) {
    std::vector<block> found;
    for (block &b : primer_blocks())
        if (b.tag == tag) found.push_back(std::move(b));
    EXPECT_FALSE(found.empty()) << "no " << tag << " example in the primer";
    return found;
}

// The primer's escapes: \t, \n, \\ and \xHH.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 't') out += '\t';
        else if (c == 'n') out += '\n';
        else if (c == 'x' && i + 2 < text.size()) {
            // For \x41, `i` is at the x, the digits "41" give 65, and the byte is 'A'. Moving on
            // by 2 leaves `i` on the last digit for the loop's own increment.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

// Quotes bytes as the annotations do. Index, update and uniform annotations are compared as raw
// text, so the primer has to use exactly these escapes there; other bytes pass through unchanged.
std::string shown(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out.append(1, '\\').append(1, c);
        else out += c;
    }
    return out + "\"";
}

// Words joined by single spaces; empty ones are left out.
std::string joined(std::initializer_list<std::string_view> w) {
    std::string out;
    for (const std::string_view word : w) {
        // An absent type thus leaves no double space. An empty value still appears, because
        // shown() turns it into two quotes.
        if (word.empty()) continue;
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// An annotation: words and quoted strings separated by single spaces. Two spaces outside a
// quoted string begin a remark for the reader, which is not compared.
std::vector<std::string> words(std::string_view annotation) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // One space is consumed after each word, so a space seen here is the second of two and starts
    // the remark: `end  last line` gives just "end".
    while (i < annotation.size() && annotation[i] != ' ') {
        std::string word;
        if (annotation[i] == '"') {
            std::size_t j = i + 1;
            // A backslash takes the next character with it, so the inner quote in "a\"b" does not
            // close the string.
            while (j < annotation.size() && annotation[j] != '"')
                j += annotation[j] == '\\' ? 2 : 1;
            // The quotes are dropped and the escapes resolved, so callers get the real bytes. A
            // quoted empty string still counts as a word.
            word = unescape(annotation.substr(i + 1, j - i - 1));
            i = j + 1;
        } else {
            // find() gives npos for the last word, which the minimum turns into the end of the
            // text.
            const std::size_t end = std::min(annotation.find(' ', i), annotation.size());
            word = annotation.substr(i, end - i);
            i = end;
        }
        out.push_back(word);
        if (i < annotation.size()) ++i; // the single space between words
    }
    return out;
}

struct packet_line {
    std::string bytes;      // the wire line without its newline
    std::string annotation;
};

std::vector<packet_line> packet_lines(const block &b) {
    std::vector<packet_line> out;
    for (const std::string &text : b.lines) {
        // The first such mark splits the line. A line without one records a failure and is
        // skipped, so the rest of the block is still checked.
        const std::size_t mark = text.find("  # ");
        EXPECT_NE(mark, std::string::npos) << "line without annotation: " << text;
        if (mark == std::string::npos) continue;
        std::string bytes = text.substr(0, mark);
        // Removes the padding that lines up the annotations. If nothing but spaces is left, npos +
        // 1 is 0 and the whole string goes, giving an empty wire line.
        bytes.erase(bytes.find_last_not_of(' ') + 1);
        std::string annotation = text.substr(text.find_first_not_of(' ', mark + 3));
        // Unescaping comes after the trimming, so a trailing space written as \x20 survives.
        out.push_back({unescape(bytes), annotation});
    }
    return out;
}

// The events of a stream in the annotations' form: whole, or fed one byte at a time.
std::vector<std::string> read_events(std::string_view wire, bool byte_by_byte) {
    std::vector<std::string> out;
    mesk::stream_reader reader;
    // Takes every event that is ready. In byte mode it runs after each byte, so events are
    // collected as soon as the reader can give them.
    const auto drain = [&] {
        while (std::optional<mesk::event> e = reader.next()) {
            const std::string oper(1, e->oper);
            switch (e->kind) {
            case mesk::event_kind::routing:
                out.push_back(joined({"routing", oper, e->name, shown(e->value)}));
                break;
            case mesk::event_kind::state: out.push_back(joined({"state", oper})); break;
            case mesk::event_kind::entity:
                out.push_back(joined({"entity", oper, e->name, shown(e->value)}));
                break;
            // One event carries both the method name and the body, while the annotations use a
            // line for each. An empty body adds no second line.
            case mesk::event_kind::body:
                out.push_back(joined({"method", e->name}));
                if (!e->value.empty()) out.push_back(joined({"body", shown(e->value)}));
                break;
            case mesk::event_kind::end: out.push_back("end"); break;
            }
        }
    };
    if (byte_by_byte) {
        for (const char c : wire) {
            reader.feed(std::string_view(&c, 1));
            drain();
        }
    } else {
        reader.feed(wire);
        drain();
    }
    // Marks the end of input; the drain after it collects whatever events that releases.
    reader.finish();
    drain();
    // The status converts to true when it holds an error, so false is success here.
    EXPECT_FALSE(reader.status()) << reader.status().name();
    return out;
}

// One pass over a block's lines collects the wire bytes, the expected events and the library's own
// output. A block may hold several packets.
TEST(Primer, PacketsReadBackAsAnnotatedAndAreWrittenSo) {
    for (const block &b : blocks_tagged("mesk")) {
        SCOPED_TRACE(testing::Message() << "docs/protocol.md:" << b.line);
        std::string wire;
        std::vector<std::string> expected; // events in the annotations' form
        std::string built;
        mesk::packet_builder packet;
        bool body_seen = false;
        for (const packet_line &l : packet_lines(b)) {
            // Puts back the newline lost in splitting the primer, so an empty line still
            // contributes its one byte.
            wire.append(l.bytes).append("\n");
            const std::vector<std::string> w = words(l.annotation);
            // Fatal, because w[0] is read next.
            ASSERT_FALSE(w.empty());
            // A `length` line adds no expected event and no builder call. The builder has to
            // arrive at the number itself, which the comparison of `built` with `wire` checks.
            const std::string &kind = w[0];
            if (kind == "routing" && w.size() >= 4) {
                packet.routing(w[1][0], w[2], w[3]);
                expected.push_back(joined({"routing", w[1], w[2], shown(w[3])}));
            } else if (kind == "length" && w.size() >= 2) {
                // The line holds the number, or nothing when the length is left out.
                EXPECT_EQ(l.bytes, w[1] == "omitted" ? "" : w[1]);
            } else if (kind == "state" && w.size() >= 2) {
                packet.state(w[1][0]);
                expected.push_back(joined({"state", w[1]}));
            } else if (kind == "entity" && w.size() >= 4) {
                // `entity : _nick "bob" length 3` makes six words, with "length" at index 4 and
                // the number at 5. The number must equal the size of the unescaped value, here 3.
                const bool length = w.size() >= 6 && w[4] == "length";
                if (length) {
                    EXPECT_EQ(w[5], std::to_string(w[3].size())) << "value length of " << w[2];
                }
                // The annotation decides whether the length is written, so the builder makes the
                // same choice as the example.
                packet.entity(w[1][0], w[2], w[3],
                              length ? mesk::length_mode::required : mesk::length_mode::omitted);
                expected.push_back(joined({"entity", w[1], w[2], shown(w[3])}));
            } else if (kind == "method" && w.size() >= 2) {
                packet.method(w[1]);
                expected.push_back(joined({"method", w[1]}));
            } else if (kind == "body" && w.size() >= 2) {
                packet.body(w[1]);
                body_seen = true;
                expected.push_back(joined({"body", shown(w[1])}));
            } else if (kind == "end") {
                // Appends, so the packets of a block pile up in `built` in order. clear() then
                // empties the builder, or the next packet would repeat this one's lines.
                EXPECT_FALSE(packet.append_to(built));
                packet.clear();
                body_seen = false;
                expected.push_back("end");
            } else {
                // Also reached by a known word with too few words after it.
                ADD_FAILURE() << "unknown annotation: " << l.annotation;
            }
        }
        EXPECT_FALSE(body_seen) << "a packet without its end line";
        EXPECT_EQ(read_events(wire, false), expected);
        // The same events must come out however the input is split.
        EXPECT_EQ(read_events(wire, true), expected);
        EXPECT_EQ(built, wire) << "the library writes this packet otherwise";
    }
}

// A value block: its first line is the value, the others are "# " and an annotation.
struct value_block {
    // Already unescaped: these are the bytes the parsers get and the builders must produce.
    std::string value;
    std::vector<std::vector<std::string>> annotations;
};

value_block value_of(const block &b) {
    value_block v;
    EXPECT_FALSE(b.lines.empty());
    // The expectation above does not stop the function, so this return protects the access to the
    // first line.
    if (b.lines.empty()) return v;
    v.value = unescape(b.lines[0]);
    for (std::size_t i = 1; i < b.lines.size(); ++i) {
        EXPECT_EQ(b.lines[i].rfind("# ", 0), 0u) << b.lines[i];
        v.annotations.push_back(words(std::string_view(b.lines[i]).substr(2)));
    }
    return v;
}

// An element as annotated: [=TYPE] "VALUE".
std::string element_text(std::string_view type, std::string_view value) {
    // joined() drops the empty word of an untyped element, leaving just the quoted value.
    return joined({type.empty() ? std::string() : std::string("=").append(type), shown(value)});
}

struct typed_value {
    std::string type, value;
};

// The element annotated from word `from` on.
typed_value element_of(const std::vector<std::string> &w, std::size_t from) {
    // A leading = marks a type only if another word follows. With `from` at 1, `element =_x "1"`
    // gives type _x and value 1, while `element "=x"` gives the value =x, since words() has
    // removed the quotes.
    if (from < w.size() && w[from].rfind('=', 0) == 0 && from + 1 < w.size())
        return {w[from].substr(1), w[from + 1]};
    return {"", from < w.size() ? w[from] : ""};
}

// The annotations drive both the builder and the expected lines; the parsed value is then
// described in the same form. Reading and writing are thus checked separately against one source.
TEST(Primer, ListsReadBackAsAnnotatedAndAreWrittenSo) {
    for (const block &b : blocks_tagged("mesk-list")) {
        SCOPED_TRACE(testing::Message() << "docs/protocol.md:" << b.line);
        const value_block v = value_of(b);
        std::vector<std::string> expected, found;
        mesk::list_builder builder;
        for (const std::vector<std::string> &w : v.annotations) {
            ASSERT_GE(w.size(), 2u);
            if (w[0] == "type") {
                builder.type(w[1]);
                expected.push_back(joined({"type", w[1]}));
            } else {
                ASSERT_EQ(w[0], "element");
                const typed_value e = element_of(w, 1);
                builder.add(e.value, e.type);
                expected.push_back(joined({"element", element_text(e.type, e.value)}));
            }
        }
        mesk::list_view list(v.value);
        for (const mesk::list_element &e : list)
            found.push_back(joined({"element", element_text(e.type, e.value)}));
        // Checked after the loop, so that it covers the whole iteration.
        EXPECT_FALSE(list.status()) << list.status().name();
        // The type is not among the elements, so it is put in front afterwards. The primer has to
        // annotate it first for the order to match.
        if (!list.type().empty()) found.insert(found.begin(), joined({"type", list.type()}));
        EXPECT_EQ(found, expected);
        EXPECT_EQ(builder.str(), v.value) << "the library writes this list otherwise";
    }
}

TEST(Primer, DictionariesReadBackAsAnnotatedAndAreWrittenSo) {
    for (const block &b : blocks_tagged("mesk-dict")) {
        SCOPED_TRACE(testing::Message() << "docs/protocol.md:" << b.line);
        const value_block v = value_of(b);
        std::vector<std::string> expected, found;
        mesk::dict_builder builder;
        for (const std::vector<std::string> &w : v.annotations) {
            ASSERT_GE(w.size(), 2u);
            if (w[0] == "type") {
                builder.type(w[1]);
                expected.push_back(joined({"type", w[1]}));
            } else {
                ASSERT_EQ(w[0], "entry");
                // Word 1 is the key, so the typed value starts at word 2: `entry "k" =_x "1"` has
                // key k, type _x and value 1.
                const typed_value e = element_of(w, 2);
                builder.add(w[1], e.value, e.type);
                expected.push_back(joined({"entry", shown(w[1]), element_text(e.type, e.value)}));
            }
        }
        mesk::dict_view dict(v.value);
        for (const mesk::dict_entry &e : dict)
            found.push_back(joined({"entry", shown(e.key), element_text(e.type, e.value)}));
        EXPECT_FALSE(dict.status()) << dict.status().name();
        if (!dict.type().empty()) found.insert(found.begin(), joined({"type", dict.type()}));
        EXPECT_EQ(found, expected);
        EXPECT_EQ(builder.str(), v.value) << "the library writes this dictionary otherwise";
    }
}

// Gives one annotation line per path element. Only keys are quoted and escaped; a member name is
// written bare and a position in decimal.
std::string path_text(const mesk::path_element &p) {
    switch (p.kind) {
    case mesk::path_element::position: return joined({"position", std::to_string(p.index)});
    case mesk::path_element::member: return joined({"member", p.text});
    case mesk::path_element::key: return joined({"key", shown(p.text)});
    }
    // Reached only if the kind is none of the three above.
    return "?";
}

// The annotation lines of a value block as written, without their remarks.
std::vector<std::string> annotation_texts(const block &b) {
    // Used where there is no builder to feed: the text is kept unparsed, so spacing, quotes and
    // escapes must match what the tests generate.
    std::vector<std::string> out;
    for (std::size_t i = 1; i < b.lines.size(); ++i) {
        const std::string_view text = std::string_view(b.lines[i]).substr(2);
        bool quote = false;
        std::size_t end = 0;
        for (; end < text.size(); ++end) {
            // Skips the escaped character, so \" does not toggle `quote`. Two spaces inside quotes
            // belong to the value and do not end the text.
            if (text[end] == '\\') ++end;
            else if (text[end] == '"') quote = !quote;
            else if (!quote && text.substr(end, 2) == "  ") break;
        }
        // A backslash as the last character moves `end` one past the size, which the minimum
        // corrects.
        out.emplace_back(text.substr(0, std::min(end, text.size())));
    }
    return out;
}

TEST(Primer, IndexPathsReadAsAnnotated) {
    for (const block &b : blocks_tagged("mesk-index")) {
        SCOPED_TRACE(testing::Message() << "docs/protocol.md:" << b.line);
        const value_block v = value_of(b);
        std::vector<std::string> found;
        mesk::index_view path(v.value);
        for (const mesk::path_element &p : path) found.push_back(path_text(p));
        EXPECT_FALSE(path.status()) << path.status().name();
        EXPECT_EQ(found, annotation_texts(b));
    }
}

TEST(Primer, UpdatesReadAsAnnotated) {
    for (const block &b : blocks_tagged("mesk-update")) {
        SCOPED_TRACE(testing::Message() << "docs/protocol.md:" << b.line);
        const value_block v = value_of(b);
        std::vector<std::string> found;
        mesk::update_view updates(v.value);
        for (const mesk::update &u : updates) {
            // Each update gives its path lines first, then its operator, then its value, and the
            // primer must list them in that order.
            for (const mesk::path_element &p : u.path) found.push_back(path_text(p));
            // An update without a type gives only the operator, as the empty word is dropped.
            found.push_back(joined({"operator", std::string(1, u.oper), std::string(u.type)}));
            found.push_back(joined({"value", shown(u.value)}));
        }
        EXPECT_FALSE(updates.status()) << updates.status().name();
        EXPECT_EQ(found, annotation_texts(b));
    }
}

TEST(Primer, UniformsSplitAsAnnotated) {
    for (const block &b : blocks_tagged("mesk-uniform")) {
        SCOPED_TRACE(testing::Message() << "docs/protocol.md:" << b.line);
        const value_block v = value_of(b);
        const mesk::uniform u = mesk::uniform::parse(v.value);
        // Fatal, because the parts read below mean nothing after a failed parse.
        ASSERT_TRUE(u.ok()) << u.status().name();
        // The order of this array is the order the annotations must follow, wherever the parts
        // stand in the uniform itself.
        const std::pair<const char *, std::string_view> parts[] = {
            {"host", u.host()},         {"port", u.port()},       {"transport", u.transport()},
            {"resource", u.resource()}, {"channel", u.channel()},
        };
        std::vector<std::string> found;
        // An empty part gives no line, so the primer leaves it out of the annotations.
        for (const auto &[name, part] : parts)
            if (!part.empty()) found.push_back(joined({name, shown(part)}));
        EXPECT_EQ(found, annotation_texts(b));
    }
}

} // namespace
