"""CallbackReader: the same packets, fields and order as the iterator form whatever the cuts;
only the callbacks a protocol has are called, each looked up once; an exception in a
callback stops feed() without losing the packets after it."""

import random

import pytest

import mesk
from support import byte_by_byte, corpus, read_all
from test_packet import STREAMS


class Recorder:
    """Every callback, recorded in order."""

    def __init__(self):
        self.calls = []

    def on_modifier(self, part, oper, name, value, length):
        self.calls.append(("modifier", part, mesk.Modifier(oper, name, value, length)))

    def on_state(self, oper):
        self.calls.append(("state", oper))

    def on_method(self, method):
        self.calls.append(("method", method))

    def on_body(self, body):
        self.calls.append(("body", body))

    def on_packet(self, packet):
        self.calls.append(("packet", packet))

    def on_end(self):
        self.calls.append(("end",))


def expected_calls(packets):
    """The calls the iterator form's packets stand for."""
    calls = []
    for p in packets:
        calls += [("modifier", "routing", m) for m in p.routing]
        calls.append(("state", p.state))
        calls += [("modifier", "entity", m) for m in p.entity]
        calls += [("method", p.method), ("body", p.body), ("packet", p), ("end",)]
    return calls


def delivered(pieces, make=Recorder, **options):
    protocol = make()
    reader = mesk.CallbackReader(protocol, **options)
    for piece in pieces:
        reader.feed(piece)
    reader.finish()
    return protocol.calls


@pytest.mark.parametrize("raw", [False, True], ids=["split", "raw"])
@pytest.mark.parametrize("stream", STREAMS, ids=list(STREAMS))
def test_the_calls_are_the_iterator_form_s_packets_whatever_the_cuts(stream, raw):
    data = STREAMS[stream]
    expected = expected_calls(read_all(lambda: mesk.Reader(raw_content=raw), [data]))
    assert delivered([data], raw_content=raw) == expected
    assert delivered(byte_by_byte(data), raw_content=raw) == expected
    rng = random.Random(7)
    for i in rng.sample(range(len(data) + 1), 100):
        assert delivered([data[:i], data[i:]], raw_content=raw) == expected


def test_only_the_callbacks_a_protocol_has_are_called_and_looked_up_once():
    looked_up = []

    class Counter:
        def __init__(self):
            self.calls = []

        def __getattr__(self, name):
            looked_up.append(name)
            raise AttributeError(name)

        def on_end(self):
            self.calls.append("end")

        def on_method(self, method):
            self.calls.append(method)

    data = corpus()
    calls = delivered(byte_by_byte(data), Counter)
    packets = read_all(mesk.Reader, [data])
    assert calls == [x for p in packets for x in (p.method, "end")]
    assert sorted(looked_up) == ["on_body", "on_modifier", "on_packet", "on_state"]
    empty = mesk.CallbackReader(object())  # no callbacks: the packets are read all the same
    empty.feed(data[:-1])
    with pytest.raises(mesk.Error):
        empty.finish()


def test_an_exception_in_a_callback_stops_feed_and_the_next_feed_goes_on():
    data = corpus()
    packets = read_all(mesk.Reader, [data])

    class Failing:
        def __init__(self):
            self.calls = []

        def on_packet(self, packet):
            self.calls.append(("packet", packet))
            if len(self.calls) in failing_at:
                raise KeyError(packet.offset)

    failing_at = {1, 4, 6}  # the first packet, and two more in the same feed
    protocol = Failing()
    reader = mesk.CallbackReader(protocol)
    raised = 0
    for piece in [data, b"", b"", b""]:
        try:
            reader.feed(piece)
        except KeyError:
            raised += 1
    reader.finish()
    assert raised == 3
    assert [c[1] for c in protocol.calls] == packets


def test_finish_raises_for_a_cut_stream_and_a_callback_may_not_feed_its_reader():
    data = STREAMS["generated"]
    protocol = Recorder()
    reader = mesk.CallbackReader(protocol)
    reader.feed(data[:-1])
    with pytest.raises(mesk.Error) as error:
        reader.finish()
    assert error.value.name == "MESK_ERRC_TRUNCATED"
    assert [c[1] for c in protocol.calls if c[0] == "packet"] == read_all(mesk.Reader, [data])[:-1]

    class Feeding:
        def on_end(self):
            self.reader.feed(b"")

    feeding = Feeding()
    feeding.reader = mesk.CallbackReader(feeding)
    with pytest.raises(ValueError, match="own callback"):
        feeding.reader.feed(data)
    assert not feeding.reader.idle and feeding.reader.protocol is feeding
