"""Builders: random input, hostile bytes included, is either refused or reads back exactly as
given; each refusal says what is wrong and where."""

import random

import pytest

import mesk
from support import read_all

# Each field is drawn from sound choices, and now and then from hostile ones.
NAMES = (["_nick", "_a", "_x9"], ["", "_ta\tget", "_n\n", "_é"])
GLYPHS = ([":", "=", "+", "-", "!", "?", "@"], ["x", "_", "\n", "\0"])
VALUES = ([b"", b"v", b"a\tb", b"{}|", bytes(range(11, 256))], [b"new\nline", b"|\n", b"\n|\n"])
BODIES = ([b"", b"hello", b"z" * 20, bytes(range(200))], [b"|", b"|\nx", b"x\n|", b"a\n|\nb"])
METHODS = (["", "_message", "_notice_context_enter"], ["_mess\nage", "_m x"])


def pick(rng, choices):
    sound, hostile = choices
    return rng.choice(hostile if rng.random() < 0.1 else sound)


def random_builder(rng):
    b = mesk.PacketBuilder()
    sent = {"routing": [], "entity": [], "state": "", "method": "", "body": b""}
    for _ in range(rng.randrange(3)):
        m = (pick(rng, GLYPHS), pick(rng, NAMES), pick(rng, VALUES))
        b.routing(*m, length=rng.choice([None, False, True]))
        sent["routing"].append(m)
    if rng.random() < 0.3:
        sent["state"] = rng.choice(["=", "?", "!"])
        b.state(sent["state"])
    for _ in range(rng.randrange(3)):
        m = (pick(rng, GLYPHS), pick(rng, NAMES), pick(rng, VALUES))
        b.entity(*m, length=rng.choice([None, None, False, True]))
        sent["entity"].append(m)
    if rng.random() < 0.8:
        sent["method"] = pick(rng, METHODS)
        b.method(sent["method"])
    if rng.random() < 0.7:
        sent["body"] = pick(rng, BODIES)
        b.body(sent["body"])
    b.length(rng.choice([None, None, False, True]))
    return b, sent


def test_random_packets_are_refused_or_read_back_as_given():
    rng = random.Random(20)
    refused = read_back = 0
    for _ in range(1500):
        builder, sent = random_builder(rng)
        try:
            data = builder.build()
        except mesk.Error as error:
            assert error.source == "check" and error.place is not None
            refused += 1
            continue
        (packet,) = read_all(mesk.Reader, [data])
        assert [m[:3] for m in packet.routing] == sent["routing"]
        assert [m[:3] for m in packet.entity] == sent["entity"]
        assert (packet.state, packet.method, packet.body) == (
            sent["state"], sent["method"], sent["body"])
        assert packet.data == data and len(data) == builder.size()
        read_back += 1
    assert refused > 100 and read_back > 100


@pytest.mark.parametrize(
    "builder, code, name, place, field, index, offset",
    [
        (mesk.PacketBuilder().routing(":", "_ta\tget", b"room"),
         -2, "MESK_PACKET_CHECK_ERR_NAME", "routing", "name", 0, 3),
        (mesk.PacketBuilder().method("_mess\nage").body(b"hi"),
         -6, "MESK_PACKET_CHECK_ERR_METHOD", "method", None, 0, 5),
        (mesk.PacketBuilder().entity(":", "_a", b"v").entity("x", "_b", b"v"),
         -1, "MESK_PACKET_CHECK_ERR_GLYPH", "entity", "oper", 1, 0),
        (mesk.PacketBuilder().routing(":", "_a", b"v", length=True),
         -3, "MESK_PACKET_CHECK_ERR_ROUTING_LENGTH", "routing", "flag", 0, 0),
        (mesk.PacketBuilder().entity(":", "_a", b"v\nw", length=False),
         -4, "MESK_PACKET_CHECK_ERR_UNFRAMED", "entity", "value", 0, 1),
        (mesk.PacketBuilder().state("!"), -5, "MESK_PACKET_CHECK_ERR_STATE", "state", None, 0, 0),
        (mesk.PacketBuilder().body(b"hi"),
         -7, "MESK_PACKET_CHECK_ERR_NO_METHOD", "body", None, 0, 0),
        (mesk.PacketBuilder().method("_m").body(b"|").length(False),
         -8, "MESK_PACKET_CHECK_ERR_CONTENT_END", "body", None, 0, 0),
        (mesk.PacketBuilder().raw_content(b"abc").length(False),
         -8, "MESK_PACKET_CHECK_ERR_CONTENT_END", "content", None, 0, 2),
    ],
)
def test_refusals_say_what_and_where(builder, code, name, place, field, index, offset):
    with pytest.raises(mesk.Error) as raised:
        builder.build()
    e = raised.value
    assert (e.source, e.code, e.name, e.place, e.field, e.index, e.offset) == (
        "check", code, name, place, field, index, offset)
    assert e.reason and e.reason != name and str(e) == f"{name} in {e.where}: {e.reason}"


def test_a_refusal_in_words():
    with pytest.raises(mesk.Error) as raised:
        mesk.PacketBuilder().routing(":", "_ta\tget", b"room").build()
    assert raised.value.where == "routing modifier 0, name, byte 3"


def test_a_value_builders_refusal_passes_to_the_packet():
    with pytest.raises(mesk.Error) as raised:
        mesk.PacketBuilder().entity(":", "_list", mesk.ListBuilder("bad type")).build()
    assert (raised.value.source, raised.value.name) == ("layer", "MESK_ERRC_BAD_TYPE")
    value = mesk.ListBuilder("_list").add(b"a").add(b"b")
    data = mesk.PacketBuilder().entity(":", "_list_x", value).method("_m").build()
    (packet,) = read_all(mesk.Reader, [data])
    assert mesk.parse_list(packet.entity_value("_list_x"))[1][1].value == b"b"


def test_arguments_of_the_wrong_kind():
    with pytest.raises(ValueError):
        mesk.PacketBuilder().routing("::", "_a", b"v")
    with pytest.raises(TypeError):
        mesk.PacketBuilder().routing(":", "_a", "text is no bytes")
    with pytest.raises(TypeError):
        mesk.PacketBuilder().method(b"_m")
    data = mesk.PacketBuilder().method("_m").body(bytearray(b"ab")).build()
    assert data == mesk.PacketBuilder().method("_m").body(memoryview(b"ab")).build()
