"""The records the extension module hands out, and the one exception it raises."""

from __future__ import annotations

from typing import NamedTuple, Union


class Error(Exception):
    """A malformed packet or value, a packet or value refused by a builder, or a reader limit.

    ``code`` is the result code, ``name`` its name (such as ``"MESK_PARSE_ERR_TAB"``),
    ``reason`` a line saying what is wrong, ``offset`` the byte offset of the fault in the
    stream or text read (0 where no position applies) and ``source`` the family of the code:
    ``"parse"``, ``"parse_list"``, ``"parse_dict"``, ``"parse_index"``, ``"parse_update"``,
    ``"uniform"``, ``"check"`` (a packet refused by a builder), ``"render"`` or ``"layer"``
    (limits and truncation found by a reader, values refused by a list or dictionary builder).

    A builder's refusal also says where: for a packet, ``place`` (``"routing"``,
    ``"entity"``, ``"state"``, ``"method"``, ``"body"`` or ``"content"``), ``index`` (the
    modifier's position in its header) and ``field`` (``"oper"``, ``"name"``, ``"value"`` or
    ``"flag"``), with ``offset`` the offending byte's offset in that field; for a list or
    dictionary, ``index`` is the element or entry. ``place`` and ``field`` are None otherwise.
    ``where`` says the place of a packet's refusal in words ("routing modifier 0, name, byte
    3"), "" for other errors.
    """

    def __init__(self, code: int, name: str, reason: str, offset: int, source: str,
                 place: str | None = None, field: str | None = None, index: int = 0,
                 where: str = "") -> None:
        super().__init__(code, name, reason, offset, source, place, field, index, where)
        self.code = code
        self.name = name
        self.reason = reason
        self.offset = offset
        self.source = source
        self.place = place
        self.field = field
        self.index = index
        self.where = where

    def __str__(self) -> str:
        at = f"in {self.where}" if self.where else f"at byte {self.offset}"
        return f"{self.name} {at}: {self.reason}"


class Modifier(NamedTuple):
    """A modifier line: glyph, name, value and whether the value's length is written (None
    lets the builder decide, as the library does)."""

    oper: str
    name: str
    value: bytes
    length: bool | None = None


class Element(NamedTuple):
    """A list element: its type keyword ("" for none), value, and whether the value's length
    is written (None lets the builder decide)."""

    type: str
    value: bytes
    length: bool | None = None


class Entry(NamedTuple):
    """A dictionary entry: key, the value's type keyword ("" for none), value, and whether the
    key's and the value's lengths are written (None lets the builder decide)."""

    key: bytes
    type: str
    value: bytes
    key_length: bool | None = None
    length: bool | None = None


PathElement = Union[int, str, bytes]
"""An element of an index path: a list position (int), a member name (str) or a dictionary
key (bytes)."""


class Update(NamedTuple):
    """An update: the path of the part it changes, the operator glyph, the type and the
    value."""

    path: tuple[PathElement, ...]
    oper: str
    type: str
    value: bytes


class Event(NamedTuple):
    """One event of an EventReader.

    ``kind`` is ``"routing"``, ``"state"``, ``"entity"``, ``"body"`` or ``"end"``; ``part`` is
    ``"whole"``, or with ``pieces=True`` ``"first"``, ``"more"`` or ``"last"`` for a value
    passed through in pieces. ``oper`` is the glyph of a modifier or state operation, ``name``
    the modifier's name or (for a body) the method, ``value`` the value or body, ``offset``
    the stream offset of the value (of the line for state and end), and ``length`` whether
    the entity value's length, or for body and end the content length, was written.
    """

    kind: str
    part: str
    oper: str
    name: str
    value: bytes
    offset: int
    length: bool


class MethodInfo(NamedTuple):
    """A method keyword's classification: its id (that of its most specific listed family when
    the keyword itself is not listed, 0 when neither is), the family's id, the flags word and
    the id's message template ("" for none)."""

    id: int
    family: int
    flags: int
    template: str


class Uniform(NamedTuple):
    """The parts of a uniform such as "mesk://example:99d/~alice#news"; each is "" when the
    uniform does not hold it."""

    scheme: str
    host: str
    port: str
    transport: str
    resource: str
    channel: str
    whole: str
    rest: str
    address: str
    base: str
    location: str
    path: str
    resource_name: str
