"""The benchmark's reader in plain Python reads the test stream as the binding does, so the
comparison in BENCHMARKS.md is between readers that do the same work."""

import sys
from pathlib import Path

import mesk
from support import byte_by_byte, corpus, read_all

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "bench"))

from pure_parser import PureReader  # noqa: E402


def fields(packet):
    return ([tuple(m) for m in packet.routing], packet.state, [tuple(m) for m in packet.entity],
            packet.method, packet.body, packet.length, packet.offset, packet.end)


def test_the_pure_reader_gives_the_binding_s_packets():
    data = corpus()
    expected = [fields(p) for p in read_all(mesk.Reader, [data])]
    for pieces in ([data], byte_by_byte(data)):
        reader, got = PureReader(), []
        for piece in pieces:
            reader.feed(piece)
            got.extend(fields(p) for p in reader)
        assert got == expected
