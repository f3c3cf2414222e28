"""What the tests share: a stream of packets that uses every part of the grammar, and ways of
feeding a reader that stream whole, cut in two, or byte by byte."""

from __future__ import annotations

from typing import Callable, Iterable, TypeVar

import mesk

T = TypeVar("T")


def built_packets() -> list[bytes]:
    """Packets built by the library, each a different shape."""
    built = [
        mesk.PacketBuilder(),
        mesk.PacketBuilder().routing(":", "_target", b"room").routing("=", "_source", b"a\tb"),
        mesk.PacketBuilder()
        .routing(":", "_target", b"room")
        .entity(":", "_nick", b"bob")
        .method("_message")
        .body(b"hello"),
        mesk.PacketBuilder()
        .state("=")
        .entity("+", "_list_members", b"_list|alice|bob", length=False)
        .method("_notice_context_enter")
        .body(b"short"),
        mesk.PacketBuilder().state("?").method("_request").body(b"x"),
        mesk.PacketBuilder().entity(":", "_multi", b"line one\nline two\n|\n").method("_data"),
        mesk.PacketBuilder().method("_message").body(b"a body with\n|\ninside\n|"),
        mesk.PacketBuilder().method("_echo"),
        mesk.PacketBuilder().entity(":", "_empty", b"").entity("-", "_none", b"", length=False),
        mesk.PacketBuilder().routing(":", "_target", b"x").method("_data").body(bytes(range(256))),
        mesk.PacketBuilder().method("_data").body(b"z" * 3000).entity(":", "_big", b"q" * 2500),
    ]
    return [b.build() for b in built]


def corpus_packets() -> list[bytes]:
    """The built packets and a few written by hand in forms that a builder does not produce
    but every reader accepts."""
    by_hand = [
        b"\n|\n",  # an empty content-length line and no content
        b"0\n|\n",  # a content length of 0
        b":_a\t\n\n_m\n\n|\n",  # a single "\n" between method line and terminator: empty body
    ]
    return built_packets() + by_hand


def corpus() -> bytes:
    return b"".join(corpus_packets())


def cuts_whole(data: bytes) -> Iterable[list[bytes]]:
    yield [data]


def cuts_in_two(data: bytes) -> Iterable[list[bytes]]:
    for i in range(len(data) + 1):
        yield [data[:i], data[i:]]


def byte_by_byte(data: bytes) -> list[bytes]:
    return [data[i : i + 1] for i in range(len(data))]


def read_all(make_reader: Callable[[], T], pieces: Iterable[bytes]) -> list:
    """Everything the reader yields when fed `pieces` in turn and then finished."""
    reader = make_reader()
    out = []
    for piece in pieces:
        reader.feed(piece)
        out.extend(reader)
    reader.finish()
    out.extend(reader)
    return out


def raised(make_reader: Callable[[], T], pieces: Iterable[bytes]) -> mesk.Error:
    """The error the reader raises when fed `pieces` and finished."""
    try:
        read_all(make_reader, pieces)
    except mesk.Error as error:
        return error
    raise AssertionError("no mesk.Error raised")
