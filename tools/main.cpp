// mesk: decode, encode, check and inspect MESK streams from the command line.
#include "errors.hpp"
#include "tool.hpp"
#include "usage.hpp"

#include <mesk.h>

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char *decode_footer =
    R"(Readable output, one line per item, two spaces of indent inside a packet:
  packet N at byte OFFSET
  routing GLYPHNAME "value"
  length N | length omitted      the content-length line, when the packet has content
  state =|?
  entity GLYPHNAME [N] "value" [(family)]
                                  N: the value length, when written; family: the
                                  variable's type family in mesk_var_types
    | [=TYPE[:N] | N] "value"     an element of a list value
    { [N] "key" } [=TYPE[:N] | N] "value"
                                  an entry of a dictionary value
    list "TYPE" / dict "TYPE"     the value's type keyword, when it has one
    not a list: CODE at byte N of the value: REASON
    not expanded: longer than 1048576 bytes
  method NAME: id N (KEYWORD), family N (KEYWORD), flags 0xNN | method NAME: not listed
  text "..."                      the method's template filled from the entity
                                  variables (else routing variables of that name)
  body "..." | content "..."      (content with --raw)
  end at byte OFFSET
Strings are quoted: \n \t \r \" \\ escaped, other control bytes and bytes that are
not UTF-8 as \xHH. Values and bodies are written as they arrive; list and dictionary
values (variables of the _list and _dict families) up to 1 MiB are also expanded.

--json writes one JSON object per packet (JSON Lines), as mesk encode reads it:
  {"packet":N,"offset":N,"routing":[{"oper":":","name":"_target","value":"..."}],
   "length":true,"content_length":N,"state":"=",
   "entity":[{"oper":":","name":"_nick","length":false,"family":"_nick","value":"..."}],
   "method":"_message","method_id":11,"method_family":11,"method_flags":28,
   "text":"...","body":"...","end":N}
Members are left out when the packet lacks the part. A _list or _dict value that the
library's assembly and renderer write back byte for byte is given as "list":{"type":..,
"elems":[{"type":..,"value":..,"length":bool}]} or "dict":{"type":..,"entries":[{"key":..,
"key_length":bool,"type":..,"value":..,"length":bool}]} instead of "value". Bytes that
are not UTF-8 are written as \udbff\udfHH (U+10FFHH), HH being the byte.

Several files are decoded one after the other, each as a stream of its own ("-" is
standard input), as cat reads them. Errors name the file, the packet, the byte offset in
the stream with its line and column, and the parser's code, and say when the input has
CRLF line ends or does not look like MESK at all; the next file is read all the same.
The exit status is 1 for a malformed or truncated stream, 2 for a file that cannot be
read. On a terminal, long runs writing elsewhere show their progress on stderr.)";

constexpr const char *encode_footer =
    R"(Reads one JSON object per line, in the shape mesk decode --json writes (see mesk decode
--help), and writes each as a packet with mesk_packet_init (mesk_packet_init_raw for
"content") and mesk_render. Read: routing, length, state, entity (oper, name, value or
list or dict, length), method, body, content. Ignored: packet, offset, end,
content_length, method_id, method_family, method_flags, text, family, value_error.
Any other member is an error. A packet, element or key without "length" gets the
library's decision; a modifier without it has its value length written. "list" may also
be a plain array of strings or elements, and "dict" a plain object of keys to strings or
elements.
Every packet is read back before it is written: one that would not read back as given
is refused. Exit status 1 names the line of the first bad input.)";

constexpr const char *check_footer =
    R"(Prints "FILE: N packets, B bytes" per valid stream. For each bad one prints the
packet number, the byte offset with its line and column, the parser's code by name and
a short reason on stderr, and goes on with the next file. The exit status is 1 when any
stream was bad, 2 when a file cannot be read. On a terminal, long runs show their
progress on stderr.)";

constexpr const char *uniform_footer =
    R"(Prints each uniform's parts: scheme, host, port, transport, resource, channel and
the derived address, base, location, rest, path and resource_name. Without URI (or
with "-") reads the uniforms from standard input, one per line. A uniform that does not
parse is named on stderr with the part found wrong; the exit status is then 1.)";

void add_stream_options(CLI::App &command, mesk_tool::stream_options &options) {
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
        for (const CLI::App *sub : command.get_subcommands({}))
            out.push_back(sub->get_name());
        return out;
    }
    for (const CLI::Option *option : command.get_options()) {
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

int usage_error(const CLI::App *command, const std::string &what) {
    const std::string name = command == nullptr ? "mesk" : "mesk " + command->get_name();
    std::cerr << "mesk: " << what << " (see " << name << " --help)\n";
    return 2;
}

// Words left over after parsing: a mistyped subcommand, option or a surplus argument.
int leftover(const CLI::App &app, const CLI::App *command) {
    const CLI::App &owner = command == nullptr || !app.remaining().empty() ? app : *command;
    const std::string word = owner.remaining().front();
    if (word[0] == '-')
        return usage_error(&owner == &app ? nullptr : command,
                           mesk_tool::unknown("option", word, known_names(owner, false)));
    if (&owner == &app)
        return usage_error(nullptr, mesk_tool::unknown("subcommand", word, known_names(app, true)));
    return usage_error(command, "unexpected argument \"" + word + "\"");
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Decode, encode, check and inspect MESK packet streams.", "mesk"};
    app.set_version_flag("--version",
                         "mesk " + std::to_string(MESK_VERSION_MAJOR) + "." +
                             std::to_string(MESK_VERSION_MINOR) + "." +
                             std::to_string(MESK_VERSION_PATCH),
                         "Print the version and exit");
    app.require_subcommand(0, 1);
    app.allow_extras();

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
    decode_cmd->footer(decode_footer);

    mesk_tool::stream_options check;
    CLI::App *check_cmd = app.add_subcommand("check", "Validate streams");
    check_cmd->add_option("FILE", inputs, "The streams; - or nothing for standard input");
    add_stream_options(*check_cmd, check);
    check_cmd->footer(check_footer);

    CLI::App *encode_cmd = app.add_subcommand("encode", "Write packets from JSON Lines");
    encode_cmd->add_option("FILE", input, "The JSON Lines; - or nothing for standard input");
    encode_cmd->add_option("-o,--output", output, "Write here instead of standard output");
    encode_cmd->footer(encode_footer);

    std::vector<std::string> uniforms;
    bool uniform_json = false;
    CLI::App *uniform_cmd = app.add_subcommand("uniform", "Split uniforms into their parts");
    uniform_cmd->add_option("URI", uniforms,
                            "The uniforms; - or nothing to read them from standard input, one "
                            "per line");
    uniform_cmd->add_flag("--json", uniform_json, "One JSON object per uniform");
    uniform_cmd->footer(uniform_footer);

    for (CLI::App *command : {decode_cmd, check_cmd, encode_cmd, uniform_cmd})
        command->allow_extras();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help, --version
        return usage_error(chosen(app), e.what());
    }
    const CLI::App *command = chosen(app);
    if (!app.remaining().empty() || (command != nullptr && !command->remaining().empty()))
        return leftover(app, command);
    if (command == nullptr)
        return usage_error(nullptr, "a subcommand is needed: decode, check, encode or uniform");

    try {
        if (inputs.empty()) inputs.push_back("-");
        if (command == decode_cmd) return mesk_tool::run_decode(inputs, output, decode);
        if (command == check_cmd) return mesk_tool::run_check(inputs, check);
        if (command == encode_cmd) return mesk_tool::run_encode(input, output);
        return mesk_tool::run_uniform(uniforms, uniform_json);
    } catch (const mesk_tool::input_error &e) {
        std::cerr << "mesk: " << e.what() << '\n';
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "mesk: " << e.what() << '\n';
        return 2;
    }
}
