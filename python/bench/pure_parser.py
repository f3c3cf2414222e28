"""A MESK packet reader in plain Python, written for the comparison with the binding: the same
packets from the same stream, with the standard library only (bytes.find and re).

It reads whole packets from a buffer that grows with feed(). A packet cut short is read again
from its start once more input has come, except that a packet whose content length is known
waits until all of it has arrived. Values are not limited and long values do not come in
pieces. Malformed input raises ValueError with the offset.
"""

from __future__ import annotations

import re
from typing import Iterator, NamedTuple, Optional

ROUTING = re.compile(rb"([!+\-:=?@])([A-Za-z0-9_]+)\t([^\n]*)\n")
ENTITY_HEAD = re.compile(rb"([!+\-:=?@])([A-Za-z0-9_]+)(?: ([0-9]+))?\t")
METHOD = re.compile(rb"([A-Za-z0-9_]+)\n")
NAME = re.compile(rb"[A-Za-z0-9_]")
GLYPHS = frozenset(b"!+-:=?@")
DIGITS = frozenset(b"0123456789")


class PureModifier(NamedTuple):
    oper: str
    name: str
    value: bytes
    length: bool


class PurePacket(NamedTuple):
    routing: tuple
    state: str
    entity: tuple
    method: str
    body: bytes
    length: bool
    offset: int
    end: int


class Incomplete(Exception):
    """The buffer ends inside the packet; `need` is the buffer length that would complete it,
    when known."""

    def __init__(self, need: int = 0) -> None:
        self.need = need


class PureReader:
    def __init__(self) -> None:
        self._buffer = b""
        self._base = 0  # stream offset of the buffer's first byte
        self._need = 0  # buffer length to wait for before trying again

    def feed(self, data: bytes) -> None:
        self._buffer += data

    def __iter__(self) -> Iterator[PurePacket]:
        buffer, at = self._buffer, 0
        if len(buffer) < self._need:
            return
        self._need = 0
        try:
            while at < len(buffer):
                packet, at = self._packet(buffer, at)
                yield packet
        except Incomplete as cut:
            self._need = cut.need - at if cut.need else 0
        finally:
            self._buffer = buffer[at:]
            self._base += at

    def _packet(self, b: bytes, start: int) -> tuple[PurePacket, int]:
        at, routing = start, []
        while True:
            if at >= len(b):
                raise Incomplete()
            if b[at] not in GLYPHS:
                break
            m = ROUTING.match(b, at)
            if m is None:
                self._check_line(b, at)
            routing.append(PureModifier(chr(m[1][0]), m[2].decode(), m[3], False))
            at = m.end()
        state, entity, method, body, counted = "", [], "", b"", False
        if b[at] in DIGITS or b[at] == 10:
            newline = b.find(b"\n", at)
            if newline < 0:
                raise Incomplete()
            digits = b[at:newline]
            if digits and not digits.isdigit():
                raise ValueError(f"bad content length at {self._base + at}")
            counted = bool(digits)
            at = newline + 1
            content_end = at + int(digits) if counted else None
            if counted and content_end + 2 > len(b):
                raise Incomplete(content_end + 2)
            state, entity, method, body, at = self._content(b, at, content_end)
        if len(b) < at + 2:
            raise Incomplete()
        if b[at:at + 2] != b"|\n":
            raise ValueError(f"no terminator at {self._base + at}")
        end = at + 2
        packet = PurePacket(tuple(routing), state, tuple(entity), method, body, counted,
                            self._base + start, self._base + end)
        return packet, end

    def _content(self, b: bytes, at: int, content_end: Optional[int]):
        """State operation, entity modifiers, method and body; the body ends at
        `content_end` when the content length is known, else at the terminator line."""
        state, entity = "", []
        if at + 1 < len(b) and b[at] in (61, 63) and b[at + 1] == 10:
            state, at = chr(b[at]), at + 2
        while True:
            if at >= len(b):
                raise Incomplete()
            if b[at] not in GLYPHS:
                break
            m = ENTITY_HEAD.match(b, at)
            if m is None:
                self._check_line(b, at)
            if m[3] is not None:
                value_end = m.end() + int(m[3])
                if value_end >= len(b):
                    raise Incomplete()
                if b[value_end] != 10:
                    raise ValueError(f"no newline after a value at {self._base + value_end}")
            else:
                value_end = b.find(b"\n", m.end())
                if value_end < 0:
                    raise Incomplete()
            entity.append(PureModifier(chr(m[1][0]), m[2].decode(), b[m.end():value_end],
                                       m[3] is not None))
            at = value_end + 1
        m = METHOD.match(b, at)
        if m is None:
            if NAME.match(b, at):
                self._check_line(b, at)
            return state, entity, "", b"", at  # no method, no body
        method, at = m[1].decode(), m.end()
        if content_end is not None:
            if at > content_end or (at < content_end and b[content_end - 1] != 10):
                raise ValueError(f"content length does not fit at {self._base + at}")
            return state, entity, method, b[at:content_end - 1], content_end
        if b.startswith(b"|\n", at):
            return state, entity, method, b"", at
        end = b.find(b"\n|\n", at)
        if end < 0:
            raise Incomplete()
        return state, entity, method, b[at:end], end + 1

    def _check_line(self, b: bytes, at: int) -> None:
        """A modifier line that does not match: cut short, or malformed."""
        if b.find(b"\n", at) < 0:
            raise Incomplete()
        raise ValueError(f"malformed modifier at {self._base + at}")
