// mesk: decode, encode, check and inspect MESK streams from the command line.
#include "errors.hpp"
#include "help.hpp"
#include "tool.hpp"

#include <mesk.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
std::size_t distance(std::string_view a, std::string_view b) {
    // d[i][j] holds the edits needed between the first i bytes of a and the first j bytes of b.
    // The extra row and column stand for the empty prefix, so empty strings need no special case.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Against an empty prefix the only way is to delete or insert every byte, so the borders count
    // up from 0.
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three candidates are a deletion, an insertion and a substitution, the last free
            // when the bytes match. The swap tested next counts as one edit where these alone
            // would need two: "--jsno" is 1 away from "--json", not 2.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "unknown option "--jsn", did you mean "--json"?" and the like: the guess is the known name
// closest to what was typed within a few typing slips, if one is.
std::string unknown(std::string_view kind, std::string_view typed,
                    const std::vector<std::string> &known) {
    // The message is built before typed is trimmed below, so it quotes the whole word, "=value"
    // included.
    std::string out = "unknown " + std::string(kind) + " \"" + std::string(typed) + "\"";
    // "--chunk=5" is the option "--chunk".
    if (typed.substr(0, 2) == "--") typed = typed.substr(0, typed.find('='));
    // best_distance means something only once best is set, hence the null test in the loop.
    const std::string *best = nullptr;
    std::size_t best_distance = 0;
    for (const std::string &name : known) {
        // The limit grows with the known name: "--json" (6 bytes) allows 2 edits, "--raw" (5)
        // allows 1 and "-o" none. The prefix rule lets "--max" find "--max-line" although it is 5
        // edits away.
        const std::size_t d = distance(typed, name);
        // A slip or two, fewer in short names; a typed prefix of a name counts as close.
        const bool close = d <= std::min<std::size_t>(2, name.size() / 3) ||
                           (typed.size() >= 3 && name.compare(0, typed.size(), typed) == 0);
        // The strict comparison keeps the earlier name when two are equally close.
        if (close && (best == nullptr || d < best_distance)) {
            best = &name;
            best_distance = d;
        }
    }
    if (best != nullptr) out += ", did you mean \"" + *best + "\"?";
    return out;
}

// CLI11 keeps references to the fields of options and fills them during parsing, so options must
// outlive the parse.
void add_stream_options(CLI::App &command, mesk_tool::stream_options &options) {
    // Zero is refused because the read loop takes a read of 0 bytes as the end of the input. The
    // upper bound is 64 MiB.
    command.add_option("--chunk", options.chunk, "Bytes read at a time (default 65536)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 26));
    command
        .add_option("--max-line", options.max_line,
                    "Longest element held whole (a line, or a body without a content length); "
                    "the buffer grows past --chunk to hold it, a longer one is an error "
                    "(default 8388608)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30));
    command.add_flag("--raw", options.raw, "Split only the routing header; take the content whole");
}

// The names a command takes: its options, or the main command's subcommands.
std::vector<std::string> known_names(const CLI::App &command, bool subcommands) {
    std::vector<std::string> out;
    if (subcommands) {
        // An empty filter makes CLI11 list every subcommand; the overload without an argument
        // would give only those found on the command line.
        for (const CLI::App *sub : command.get_subcommands({}))
            out.push_back(sub->get_name());
        return out;
    }
    for (const CLI::Option *option : command.get_options()) {
        // CLI11 stores names without their dashes. They are put back so that the names compare
        // with the word as it was typed.
        for (const std::string &name : option->get_lnames())
            out.push_back("--" + name);
        for (const std::string &name : option->get_snames())
            out.push_back("-" + name);
    }
    return out;
}

// The subcommand the command line chose, if any, even when parsing stopped early.
const CLI::App *chosen(const CLI::App &app) {
    for (const CLI::App *sub : app.get_subcommands({}))
        if (sub->parsed()) return sub;
    return nullptr;
}

// A null command stands for the main command. The result is the exit status, so callers can return
// it directly.
int usage_error(const CLI::App *command, const std::string &what) {
    const std::string name = command == nullptr ? "mesk" : "mesk " + command->get_name();
    std::cerr << "mesk: " << what << " (see " << name << " --help)\n";
    return 2;
}

// Words left over after parsing: a mistyped subcommand, option or a surplus argument.
int leftover(const CLI::App &app, const CLI::App *command) {
    // Words left at the main command are reported before those of the subcommand. The caller must
    // have checked that one of the two has leftovers, as front() needs a non-empty list.
    const CLI::App &owner = command == nullptr || !app.remaining().empty() ? app : *command;
    const std::string word = owner.remaining().front();
    if (word[0] == '-')
        return usage_error(&owner == &app ? nullptr : command,
                           unknown("option", word, known_names(owner, false)));
    if (&owner == &app)
        return usage_error(nullptr, unknown("subcommand", word, known_names(app, true)));
    return usage_error(command, "unexpected argument \"" + word + "\"");
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Decode, encode, check and inspect MESK packet streams.", "mesk"};
    // The tool's version is that of the header it was built with; the library's is asked at
    // run time, as a shared library may be another release.
    app.set_version_flag("--version",
                         "mesk " + std::to_string(MESK_VERSION_MAJOR) + "." +
                             std::to_string(MESK_VERSION_MINOR) + "." +
                             std::to_string(MESK_VERSION_PATCH) + "\nlibmesk " + mesk_version(),
                         "Print the version of the tool and of its library and exit");
    // Zero subcommands pass the parser so that their absence can be reported below, after any
    // leftover word.
    app.require_subcommand(0, 1);
    // Unmatched words are collected in remaining() instead of making the parse throw, which lets
    // leftover() suggest a name.
    app.allow_extras();

    // Commands share these variables: inputs serves decode and check, output serves decode and
    // encode. That works because at most one subcommand is accepted per run.
    std::vector<std::string> inputs;
    std::string input = "-";
    std::string output = "-";
    mesk_tool::decode_options decode;
    CLI::App *decode_cmd = app.add_subcommand("decode", "Print the packets of streams");
    decode_cmd->add_option("FILE", inputs,
                           "The streams, one after the other; - or nothing for "
                           "standard input");
    decode_cmd->add_option("-o,--output", output, "Write here instead of standard output");
    decode_cmd->add_flag("--json", decode.json, "One JSON object per packet (JSON Lines)");
    add_stream_options(*decode_cmd, decode.stream);
    decode_cmd->footer(mesk_tool::decode_footer);

    mesk_tool::stream_options check;
    CLI::App *check_cmd = app.add_subcommand("check", "Validate streams");
    check_cmd->add_option("FILE", inputs, "The streams; - or nothing for standard input");
    add_stream_options(*check_cmd, check);
    check_cmd->footer(mesk_tool::check_footer);

    CLI::App *encode_cmd = app.add_subcommand("encode", "Write packets from JSON Lines");
    encode_cmd->add_option("FILE", input, "The JSON Lines; - or nothing for standard input");
    encode_cmd->add_option("-o,--output", output, "Write here instead of standard output");
    bool encode_raw = false;
    encode_cmd->add_flag("--raw", encode_raw,
                         "Packets are read with --raw: raw content need not be assembled content");
    encode_cmd->footer(mesk_tool::encode_footer);

    std::vector<std::string> uniforms;
    bool uniform_json = false;
    CLI::App *uniform_cmd = app.add_subcommand("uniform", "Split uniforms into their parts");
    uniform_cmd->add_option("URI", uniforms,
                            "The uniforms; - or nothing to read them from standard input, one "
                            "per line");
    uniform_cmd->add_flag("--json", uniform_json, "One JSON object per uniform");
    uniform_cmd->footer(mesk_tool::uniform_footer);

    for (CLI::App *command : {decode_cmd, check_cmd, encode_cmd, uniform_cmd})
        command->allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help, --version
        return usage_error(chosen(app), e.what());
    }
    const CLI::App *command = chosen(app);
    // This comes before the test for a missing subcommand: "mesk decod" leaves command null too,
    // but should be answered with a guess at "decode".
    if (!app.remaining().empty() || (command != nullptr && !command->remaining().empty()))
        return leftover(app, command);
    if (command == nullptr)
        return usage_error(nullptr, "a subcommand is needed: decode, check, encode or uniform");

    try {
        // An empty list means standard input. Only decode and check read inputs, so the other
        // commands are unaffected.
        if (inputs.empty()) inputs.push_back("-");
        if (command == decode_cmd) return mesk_tool::run_decode(inputs, output, decode);
        if (command == check_cmd) return mesk_tool::run_check(inputs, check);
        if (command == encode_cmd) return mesk_tool::run_encode(input, output, encode_raw);
        // Only uniform is left here. Its list is passed on even when empty, without the "-" that
        // inputs gets.
        return mesk_tool::run_uniform(uniforms, uniform_json);
    } catch (const mesk_tool::input_error &e) {
        // Bad input exits with 1, while other failures, such as a file that cannot be opened,
        // share 2 with usage errors. This handler has to precede the std::exception one, which
        // would otherwise catch input errors as well.
        std::cerr << "mesk: " << e.what() << '\n';
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "mesk: " << e.what() << '\n';
        return 2;
    }
}
