"""Reader: the same packets whether the stream comes whole, cut in two at any byte or byte by
byte; each packet carries the bytes it came in and rebuilds them exactly."""

import pytest

import mesk
from support import (built_packets, byte_by_byte, corpus, corpus_packets, cuts_in_two, raised,
                     read_all)


@pytest.mark.parametrize("options", [{}, {"raw_content": True}], ids=["split", "raw"])
def test_same_packets_whole_cut_and_byte_by_byte(options):
    data = corpus()
    make = lambda: mesk.Reader(**options)  # noqa: E731
    whole = read_all(make, [data])
    assert len(whole) == len(corpus_packets())
    assert read_all(make, byte_by_byte(data)) == whole
    for pieces in cuts_in_two(data):
        assert read_all(make, pieces) == whole, len(pieces[0])


def test_packets_carry_their_bytes_and_place_in_the_stream():
    data, sent = corpus(), corpus_packets()
    packets = read_all(mesk.Reader, byte_by_byte(data))
    assert [p.data for p in packets] == sent
    assert [data[p.offset : p.end] for p in packets] == sent


@pytest.mark.parametrize("options", [{}, {"raw_content": True}], ids=["split", "raw"])
def test_a_packet_read_rebuilds_its_bytes(options):
    packets = read_all(lambda: mesk.Reader(**options), [b"".join(built_packets())])
    assert [mesk.PacketBuilder(p).build() for p in packets] == built_packets()


def test_fields_of_a_packet():
    sent = (mesk.PacketBuilder().routing(":", "_target", b"mesk://h/~bob")
            .routing(":", "_source", b"mesk://h/~alice").state("=")
            .entity(":", "_nick", b"alice").entity("=", "_tag", b"t\n", length=True)
            .method("_message_public").body(b"hi\n|\nthere"))
    (packet,) = read_all(mesk.Reader, [sent.build()])
    assert packet.routing == (mesk.Modifier(":", "_target", b"mesk://h/~bob", False),
                              mesk.Modifier(":", "_source", b"mesk://h/~alice", False))
    assert packet.state == "="
    assert packet.entity == (mesk.Modifier(":", "_nick", b"alice", True),
                             mesk.Modifier("=", "_tag", b"t\n", True))
    assert (packet.method, packet.body, packet.raw) == ("_message_public", b"hi\n|\nthere", False)
    assert packet.length and packet.content_length > 0
    head = packet.data[: len(packet.data) - 2 - packet.content_length]
    assert head.endswith(b"~alice\n%d\n" % packet.content_length)
    assert packet.routing_value("_source") == b"mesk://h/~alice"
    assert packet.entity_value("_tag") == b"t\n" and packet.entity_value("_none") is None
    (raw,) = read_all(lambda: mesk.Reader(raw_content=True), [sent.build()])
    assert raw.raw and raw.method == "" and raw.body.startswith(b"=\n:_nick 5\talice\n")


def test_a_truncated_stream_raises_at_the_start_of_its_last_packet():
    data = corpus_packets()[2]
    error = raised(mesk.Reader, [b"|\n" + data[:-1]])
    assert (error.name, error.source) == ("MESK_ERRC_TRUNCATED", "layer")
