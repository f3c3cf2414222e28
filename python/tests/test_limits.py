"""The reader's limits reach the C++ reader: a value one byte past max_value and input held
past max_buffered stop it with an error at the right offset; pieces pass long values through."""

import pytest

import mesk
from support import raised, read_all

LIMIT = 40

SHAPES = {
    # the packet for a value of n bytes, and the stream offset of the value
    "routing value": (lambda n: mesk.PacketBuilder().routing(":", "_r", b"r" * n), 4),
    "entity value": (lambda n: mesk.PacketBuilder().entity(":", "_e", b"e" * n), 10),
    "body": (lambda n: mesk.PacketBuilder().method("_m").body(b"b" * n), 6),
    "unframed body": (
        lambda n: mesk.PacketBuilder().method("_m").body(b"b" * n).length(False), 4),
}


READERS = [mesk.Reader, mesk.EventReader]


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("reader", READERS)
def test_value_limit_triggers_one_byte_past_it(reader, shape):
    build, at = SHAPES[shape]
    make = lambda: reader(max_value=LIMIT)  # noqa: E731
    assert len(read_all(make, [build(LIMIT).build()])) >= 1
    error = raised(make, [build(LIMIT + 1).build()])
    assert (error.source, error.code, error.name, error.offset) == (
        "layer", -1, "MESK_ERRC_VALUE_LIMIT", at)


def test_pieces_pass_announced_values_of_any_length():
    data = SHAPES["body"][0](10 * LIMIT).build()
    events = read_all(lambda: mesk.EventReader(max_value=LIMIT, pieces=True),
                      [data[:20], data[20:]])
    assert [e.part for e in events if e.kind == "body"] == ["first", "last"]
    assert b"".join(e.value for e in events if e.kind == "body") == b"b" * (10 * LIMIT)


@pytest.mark.parametrize("held", [LIMIT - 1, LIMIT, LIMIT + 1])
def test_buffer_limit_triggers_one_byte_past_it(held):
    line = b":_r\t" + b"x" * (held - 4)
    reader = mesk.EventReader(max_buffered=LIMIT)
    reader.feed(b"|\n" + line)
    if held <= LIMIT:
        assert [e.kind for e in reader] == ["end"] and reader.buffered == held
        reader.feed(b"\n|\n")
        assert [e.value for e in reader] == [b"x" * (held - 4), b""]
    else:
        with pytest.raises(mesk.Error) as error:
            list(reader)
        assert (error.value.name, error.value.offset) == ("MESK_ERRC_BUFFER_LIMIT", 2)


@pytest.mark.parametrize("size", [LIMIT - 1, LIMIT, LIMIT + 1])
def test_the_packet_reader_holds_no_packet_longer_than_max_buffered(size):
    packet = mesk.PacketBuilder().routing(":", "_r", b"x" * (size - 7)).build()
    assert len(packet) == size
    make = lambda: mesk.Reader(max_buffered=LIMIT)  # noqa: E731
    for pieces in ([b"|\n" + packet], [b"|\n", packet[:9], packet[9:]]):
        if size <= LIMIT:
            assert [p.data for p in read_all(make, pieces)] == [b"|\n", packet]
        else:
            error = raised(make, pieces)
            assert (error.name, error.offset) == ("MESK_ERRC_BUFFER_LIMIT", 2)
