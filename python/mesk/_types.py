"""The records the extension module hands out (its exceptions are in mesk._errors)."""

from __future__ import annotations

from typing import NamedTuple, Union

from ._errors import Error as Error  # where mesk.Error was defined before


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
