// What each subcommand's --help says after its options: the output format in full, the
// errors and the exit status.
#pragma once

namespace mesk_tool {

inline constexpr const char *decode_footer =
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
list and dictionary builders write back byte for byte is given as "list":{"type":..,
"elems":[{"type":..,"value":..,"length":bool}]} or "dict":{"type":..,"entries":[{"key":..,
"key_length":bool,"type":..,"value":..,"length":bool}]} instead of "value". Bytes that
are not UTF-8 are written as \udbff\udfHH (U+10FFHH), HH being the byte. Only complete
lines are written: a packet cut short leaves nothing on stdout, only the error on stderr
(a packet whose line passes --max-line is written as it comes).
On a pipe or a terminal each packet is shown as soon as it has come.

Several files are decoded one after the other, each as a stream of its own ("-" is
standard input), as cat reads them. Errors name the file, the packet, the byte offset in
the stream with its line and column, the code and its reason, and say when the input has
CRLF line ends or does not look like MESK at all; the next file is read all the same.
The exit status is 1 for a malformed or truncated stream, 2 for a file that cannot be
read. On a terminal, long runs writing elsewhere show their progress on stderr.)";

// The lists of members read and ignored are the other half of what json_lines writes. Since any
// other name is refused, a member added to the JSON output has to be accepted or ignored by encode
// too, or decoded packets no longer pass back through it. The two exit statuses match main(),
// which returns 1 for an input_error and 2 for other exceptions.
inline constexpr const char *encode_footer =
    R"(Reads one JSON object per line, in the shape mesk decode --json writes (see mesk decode
--help), and writes each as a packet with the C++ layer's packet_builder (raw content
for "content"). Read: routing, length, state, entity (oper, name, value or
list or dict, length), method, body, content. Ignored: packet, offset, end,
content_length, method_id, method_family, method_flags, text, family, value_error.
Any other member is an error. A packet, element or key without "length" gets the
library's decision; a modifier without it has its value length written. "list" may also
be a plain array of strings or elements, and "dict" a plain object of keys to strings or
elements.
The checked builders refuse a packet, list or dictionary that would not read back as
given; the error names the line and the field ("entity[0].value"). Every packet must also
read back as mesk check reads it, with --raw when encode has --raw (raw content need then
not be assembled content). JSON nested deeper than 64 levels and numbers beyond a double
are refused. Exit status 1 names the line of the first bad input, 2 an input that cannot
be read.)";

// Shown through check_cmd's footer in main(), after the options that add_stream_options()
// declares, so --chunk, --max-line and --raw are described there and not here. Status 2 has a
// second source that the text leaves to the usage message: main() also returns it for a bad
// command line, before a single stream is opened.
inline constexpr const char *check_footer =
    R"(Prints "FILE: N packets, B bytes" per valid stream. For each bad one prints the
packet number, the byte offset with its line and column, the parser's code by name and
a short reason on stderr, and goes on with the next file. The exit status is 1 when any
stream was bad, 2 when a file cannot be read. On a terminal, long runs show their
progress on stderr.)";

// Reading standard input when no URI is given is left to run_uniform(): main() hands it the empty
// vector, whereas for decode and check it puts "-" into the list first. A change to that default
// therefore belongs in a different place for this command than for the other two.
inline constexpr const char *uniform_footer =
    R"(Prints each uniform's parts: scheme, host, port, transport, resource, channel and
the derived address, base, location, rest, path and resource_name. Without URI (or
with "-") reads the uniforms from standard input, one per line. A uniform that does not
parse is named on stderr with the part found wrong; the exit status is then 1.)";

} // namespace mesk_tool
