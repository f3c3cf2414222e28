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
        lambda n: mesk.PacketBuilder().method("_m").body(b"b" * n).content_length(False), 4),
}


@pytest.mark.parametrize("shape", SHAPES)
def test_value_limit_triggers_one_byte_past_it(shape):
    build, at = SHAPES[shape]
    make = lambda: mesk.EventReader(max_value=LIMIT)  # noqa: E731
    values = [e.value for e in read_all(make, [build(LIMIT).build()])]
    assert b"" in values and max(map(len, values)) == LIMIT
    error = raised(make, [build(LIMIT + 1).build()])
    assert (error.source, error.code, error.name, error.offset) == (
        "layer", -1, "mesk::errc::value_limit", at)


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
        assert (error.value.name, error.value.offset) == ("mesk::errc::buffer_limit", 2)
