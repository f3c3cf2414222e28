"""EventReader: the same events whether the stream comes whole, cut in two at any byte or byte
by byte; pieces that join into the values read whole; offsets into the stream."""

import pytest

import mesk
from support import byte_by_byte, corpus, cuts_in_two, read_all


def joined(events):
    """Events with the pieces of each value joined, and the offset of the first piece."""
    out = []
    for e in events:
        if e.part in ("more", "last"):
            last = out[-1]
            assert last.kind == e.kind and last.part in ("first", "more"), "stray piece"
            out[-1] = last._replace(part=e.part, value=last.value + e.value)
        else:
            out.append(e)
        assert e.part == "whole" or e.value, "empty piece"
    return [e._replace(part="whole") for e in out]


@pytest.mark.parametrize("options", [{}, {"raw_content": True}], ids=["split", "raw"])
def test_same_events_whole_cut_and_byte_by_byte(options):
    data = corpus()
    whole = read_all(lambda: mesk.EventReader(**options), [data])
    assert [e.kind for e in whole].count("end") == 14
    assert read_all(lambda: mesk.EventReader(**options), byte_by_byte(data)) == whole
    for pieces in cuts_in_two(data):
        assert read_all(lambda: mesk.EventReader(**options), pieces) == whole, len(pieces[0])


def test_pieces_join_into_the_values_read_whole():
    data = corpus()
    whole = read_all(mesk.EventReader, [data])
    make = lambda: mesk.EventReader(pieces=True)  # noqa: E731
    in_pieces = read_all(make, byte_by_byte(data))
    assert any(e.part == "first" for e in in_pieces)
    assert joined(in_pieces) == whole
    for pieces in cuts_in_two(data):
        assert joined(read_all(make, pieces)) == whole


def test_offsets_point_at_values_in_the_stream():
    data = corpus()
    for e in read_all(mesk.EventReader, [data]):
        if e.kind in ("routing", "entity", "body"):
            assert data[e.offset : e.offset + len(e.value)] == e.value
        elif e.kind == "end":
            assert data[e.offset : e.offset + 2] == b"|\n"


def test_state_operations_and_methods_as_text():
    packet = mesk.PacketBuilder().state("?").entity(":", "_nick", b"bob").method("_message")
    events = read_all(mesk.EventReader, [packet.body(b"hi").build()])
    assert [(e.kind, e.oper, e.name, e.value) for e in events] == [
        ("state", "?", "", b""),
        ("entity", ":", "_nick", b"bob"),
        ("body", "", "_message", b"hi"),
        ("end", "", "", b""),
    ]


def test_reader_accepts_any_bytes_like_input_and_reports_what_it_holds():
    data = corpus()
    reader = mesk.EventReader()
    assert reader.idle
    reader.feed(bytearray(data[:5]))
    reader.feed(memoryview(data)[5:9])
    list(reader)
    assert not reader.idle and reader.buffered > 0
    reader.feed(data[9:])
    list(reader)
    assert reader.idle and reader.position == len(data)
    reader.reset()
    reader.feed(data)
    assert list(reader) == read_all(mesk.EventReader, [data])
