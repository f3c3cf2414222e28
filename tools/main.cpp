// mesk: decode, encode, check and inspect MESK streams from the command line.
#include "tool.hpp"

#include <CLI/CLI.hpp>

#include <iostream>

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

Errors name the packet, the byte offset in the stream and the parser's code; the exit
status is 1 for a malformed or truncated stream, 2 for a file that cannot be read.)";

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
    R"(Prints "FILE: N packets, B bytes" per valid stream. On the first error prints the
packet number, the byte offset, the parser's code by name and a short reason on
stderr, and exits 1.)";

constexpr const char *uniform_footer =
    R"(Prints each uniform's parts: scheme, host, port, transport, resource, channel and
the derived address, base, location, rest, path and resource_name. A uniform that
does not parse is named on stderr with the part found wrong; the exit status is then 1.)";

void add_reader_options(CLI::App &command, mesk_tool::reader_options &options) {
    command.add_option("--chunk", options.chunk, "Bytes read at a time (default 65536)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 26));
    command
        .add_option("--max-line", options.max_line,
                    "Longest element held whole (a line, or a body without a content length); "
                    "the buffer grows past --chunk to hold it, a longer one is an error "
                    "(default 8388608)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30));
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Decode, encode, check and inspect MESK packet streams.", "mesk"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "mesk " + std::to_string(MESK_VERSION_MAJOR) + "." +
                                          std::to_string(MESK_VERSION_MINOR) + "." +
                                          std::to_string(MESK_VERSION_PATCH));

    std::string input = "-";
    std::string output = "-";
    mesk_tool::decode_options decode;
    bool raw = false;
    CLI::App *decode_cmd = app.add_subcommand("decode", "Print the packets of a stream");
    decode_cmd->add_option("FILE", input, "The stream; - or nothing for standard input");
    decode_cmd->add_option("-o,--output", output, "Write here instead of standard output");
    decode_cmd->add_flag("--json", decode.json, "One JSON object per packet (JSON Lines)");
    decode_cmd->add_flag("--raw", raw, "Split only the routing header; show the content whole");
    add_reader_options(*decode_cmd, decode.reader);
    decode_cmd->footer(decode_footer);

    std::vector<std::string> check_inputs;
    mesk_tool::reader_options check;
    CLI::App *check_cmd = app.add_subcommand("check", "Validate streams");
    check_cmd->add_option("FILE", check_inputs, "The streams; - or nothing for standard input");
    bool check_raw = false;
    check_cmd->add_flag("--raw", check_raw,
                        "Split only the routing header; take the content whole");
    add_reader_options(*check_cmd, check);
    check_cmd->footer(check_footer);

    CLI::App *encode_cmd = app.add_subcommand("encode", "Write packets from JSON Lines");
    encode_cmd->add_option("FILE", input, "The JSON Lines; - or nothing for standard input");
    encode_cmd->add_option("-o,--output", output, "Write here instead of standard output");
    encode_cmd->footer(encode_footer);

    std::vector<std::string> uniforms;
    bool uniform_json = false;
    CLI::App *uniform_cmd = app.add_subcommand("uniform", "Split uniforms into their parts");
    uniform_cmd->add_option("URI", uniforms, "The uniforms")->required();
    uniform_cmd->add_flag("--json", uniform_json, "One JSON object per uniform");
    uniform_cmd->footer(uniform_footer);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e); // --help
        std::cerr << "mesk: " << e.what() << " (see mesk --help)\n";
        return 2;
    }

    try {
        if (*decode_cmd) {
            if (raw) decode.reader.flags |= MESK_PARSE_RAW_CONTENT;
            return mesk_tool::run_decode(input, output, decode);
        }
        if (*check_cmd) {
            if (check_inputs.empty()) check_inputs.push_back("-");
            if (check_raw) check.flags |= MESK_PARSE_RAW_CONTENT;
            return mesk_tool::run_check(check_inputs, check);
        }
        if (*encode_cmd) return mesk_tool::run_encode(input, output);
        return mesk_tool::run_uniform(uniforms, uniform_json);
    } catch (const mesk_tool::input_error &e) {
        std::cerr << "mesk: " << e.what() << '\n';
        return 1;
    } catch (const mesk_tool::io_error &e) {
        std::cerr << "mesk: " << e.what() << '\n';
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "mesk: " << e.what() << '\n';
        return 2;
    }
}
