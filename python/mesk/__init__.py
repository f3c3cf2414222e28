"""Reading and writing MESK packets, over the mesk C library.

Reading: feed a Reader (whole packets, each a Packet that makes its fields on access) or an
EventReader (events, long values in pieces on request) the bytes of a stream as they arrive
and iterate over what is complete, or feed a CallbackReader, which calls a protocol object's
methods for each packet.
Writing: PacketBuilder, ListBuilder and DictBuilder render bytes, refusing input that would not
read back as given. Values: parse_list, parse_dict, parse_index and parse_updates. Names:
method_info, lookup, keyword, var_type, rvar, inherits, matches, fill_template, packet_id and
parse_uniform. Every failure raises a subclass of mesk.Error: MalformedError (input not well
formed), LimitError (a limit passed), TruncatedError (a stream that ends inside a packet) or
BuilderError (a packet or value refused by a builder).
mesk.asyncio reads and writes packets over asyncio streams.
"""

from ._errors import BuilderError, Error, LimitError, MalformedError, TruncatedError
from ._types import (
    Element,
    Entry,
    Event,
    MethodInfo,
    Modifier,
    PathElement,
    Uniform,
    Update,
)
from ._mesk import (
    VERSION,
    CallbackReader,
    DictBuilder,
    EventReader,
    ListBuilder,
    Packet,
    PacketBuilder,
    Reader,
    fill_template,
    inherits,
    keyword,
    lookup,
    matches,
    method_info,
    packet_id,
    parse_dict,
    parse_index,
    parse_list,
    parse_uniform,
    parse_updates,
    rvar,
    var_type,
)

__version__ = VERSION

__all__ = [
    "BuilderError",
    "CallbackReader",
    "DictBuilder",
    "Element",
    "Entry",
    "Error",
    "Event",
    "EventReader",
    "LimitError",
    "ListBuilder",
    "MalformedError",
    "MethodInfo",
    "Modifier",
    "Packet",
    "PacketBuilder",
    "PathElement",
    "Reader",
    "TruncatedError",
    "Uniform",
    "Update",
    "fill_template",
    "inherits",
    "keyword",
    "lookup",
    "matches",
    "method_info",
    "packet_id",
    "parse_dict",
    "parse_index",
    "parse_list",
    "parse_uniform",
    "parse_updates",
    "rvar",
    "var_type",
]
