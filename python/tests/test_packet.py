"""mesk.Packet: each field made on access gives what the stream reader's events give for the
same packet, whatever the cuts in the stream; bytes and memoryviews agree; the packet
compares, hashes, pickles and prints as a record; the old spelling of the content length
warns."""

import pickle
import random

import pytest

import mesk
from support import built_packets, byte_by_byte, corpus, corpus_packets, read_all


def reference(data: bytes, raw: bool = False) -> list[dict]:
    """The fields of each packet of `data`, from the events of an EventReader: an independent
    reading of the same stream."""
    reader = mesk.EventReader(raw_content=raw)
    reader.feed(data)
    reader.finish()
    out, start = [], 0
    current = {"routing": [], "state": "", "entity": [], "method": "", "body": b""}
    for e in reader:
        if e.kind == "routing":
            current["routing"].append(mesk.Modifier(e.oper, e.name, e.value, False))
        elif e.kind == "entity":
            current["entity"].append(mesk.Modifier(e.oper, e.name, e.value, e.length))
        elif e.kind == "state":
            current["state"] = e.oper
        elif e.kind == "body":
            current["method"], current["body"] = e.name, e.value
        else:
            end = e.offset + 2
            current.update(routing=tuple(current["routing"]), entity=tuple(current["entity"]),
                           raw=raw, length=e.length, offset=start, end=end,
                           data=data[start:end])
            out.append(current)
            start = end
            current = {"routing": [], "state": "", "entity": [], "method": "", "body": b""}
    return out


def fields(packet: mesk.Packet) -> dict:
    got = {name: getattr(packet, name) for name in
           ("routing", "state", "entity", "method", "body", "raw", "length", "offset", "end",
            "data")}
    assert got == {k: v for k, v in packet._asdict().items() if k != "content_length"}
    return got


def generated(seed: int, count: int) -> bytes:
    """Packets of random shapes built by the library."""
    rng = random.Random(seed)
    names = ["_a", "_nick", "_target", "_list_members", "_x" * 20, "_" + "n" * 40]
    values = [b"", b"v", b"a\tb", b"x" * 300, bytes(range(11, 256)), b"two\nlines\n|\n"]
    out = []
    for _ in range(count):
        b = mesk.PacketBuilder()
        for _ in range(rng.randrange(4)):
            b.routing(rng.choice(":=+-"), rng.choice(names), rng.choice(values[:5]))
        if rng.random() < 0.3:
            b.state(rng.choice("=?"))
        for _ in range(rng.randrange(5)):
            b.entity(rng.choice(":=+-@"), rng.choice(names), rng.choice(values),
                     length=None if rng.random() < 0.5 else True)
        if rng.random() < 0.8:
            b.method(rng.choice(["_message", "_notice_context_enter", "_m"]))
            if rng.random() < 0.8:
                b.body(rng.choice([b"", b"hi", b"a\n|\nb", b"z" * 2000]))
        b.length(None if rng.random() < 0.7 else True)
        out.append(b.build())
    return b"".join(out)


STREAMS = {"corpus": corpus(), "generated": generated(26, 60)}


@pytest.mark.parametrize("raw", [False, True], ids=["split", "raw"])
@pytest.mark.parametrize("stream", STREAMS, ids=list(STREAMS))
def test_fields_are_those_of_the_events_whatever_the_cuts(stream, raw):
    data = STREAMS[stream]
    expected = reference(data, raw)
    make = lambda: mesk.Reader(raw_content=raw)  # noqa: E731
    whole = read_all(make, [data])
    assert [fields(p) for p in whole] == expected
    for p in whole:
        # The number on the content-length line, 0 without one.
        if p.length:
            assert p.data[: len(p.data) - 2 - p.content_length].endswith(b"%d\n" % p.content_length)
        else:
            assert p.content_length == 0
    rng = random.Random(len(data))
    cuts = [byte_by_byte(data)]
    cuts += [[data[:i], data[i:]] for i in (range(len(data) + 1) if stream == "corpus"
                                            else rng.sample(range(len(data) + 1), 300))]
    for _ in range(20):
        at = sorted(rng.sample(range(len(data)), 12))
        cuts.append([data[i:j] for i, j in zip([0] + at, at + [len(data)])])
    for pieces in cuts:
        got = read_all(make, pieces)
        assert got == whole
        assert [fields(p) for p in got] == expected


def test_fields_are_made_anew_on_each_access_but_modifiers_once():
    (p,) = read_all(mesk.Reader, [corpus_packets()[2]])
    assert p.routing is p.routing and p.entity is p.entity
    assert p.body == p.body and p.data is p.data
    assert p.routing_value("_target") == b"room" and p.entity_value("_nick") == b"bob"
    assert p.routing_value("_nick") is None and p.entity_value("_target") is None
    with pytest.raises(TypeError):
        p.routing_value(b"_target")


def test_memoryviews_give_the_bytes_without_copying_them():
    (p,) = read_all(mesk.Reader, [built_packets()[-1]])  # a 3000-byte body, a long value
    body = p.body_view()
    assert isinstance(body, memoryview) and body.readonly
    assert body.tobytes() == p.body and bytes(p.entity_view("_big")) == p.entity_value("_big")
    assert p.routing_view("_nope") is None and p.entity_view("_nope") is None
    assert body.obj is p.data  # a view of the packet's one copy of its bytes
    del p
    assert body.tobytes() == b"z" * 3000  # the view keeps the bytes alive


def test_content_size_is_a_deprecated_alias_of_content_length():
    (p,) = read_all(mesk.Reader, [corpus_packets()[2]])
    with pytest.warns(DeprecationWarning, match="content_length"):
        assert p.content_size == p.content_length == 28


@pytest.mark.parametrize("length", [True, False, None])
def test_the_builders_former_content_length_setter_warns_and_sets_length(length):
    with pytest.warns(DeprecationWarning, match="length()"):
        old = mesk.PacketBuilder().method("_m").body(b"hi").content_length(length).build()
    assert old == mesk.PacketBuilder().method("_m").body(b"hi").length(length).build()
    (p,) = read_all(mesk.Reader, [old])
    assert p.length is (length is True)


def test_a_packet_compares_hashes_pickles_and_prints_as_its_fields():
    a = read_all(mesk.Reader, [corpus()])
    b = read_all(mesk.Reader, byte_by_byte(corpus()))
    assert a == b and [hash(p) for p in a] == [hash(p) for p in b]
    assert len(set(a)) == len(a) and a[0] != a[1] and a[0] != tuple(fields(a[0]).values())
    raw = read_all(lambda: mesk.Reader(raw_content=True), [corpus()])
    assert [p.data for p in raw] == [p.data for p in a] and all(x != y for x, y in zip(a, raw))
    again = pickle.loads(pickle.dumps(a + raw))
    assert again == a + raw and [fields(p) for p in again] == [fields(p) for p in a + raw]
    text = repr(a[2])
    assert text.startswith("Packet(routing=(Modifier(oper=':', name='_target', value=b'room'")
    assert "method='_message', body=b'hello', raw=False, length=True, content_length=28" in text
    assert type(a[0])._fields == tuple(a[0]._asdict())


def test_builders_take_packets_read_and_records_with_the_same_fields():
    for p in read_all(mesk.Reader, [corpus()]):
        assert mesk.PacketBuilder(p).build() == mesk.PacketBuilder(
            type("Record", (), fields(p))()).build()
