"""finish() tells at once whether the stream ends inside a packet: at every cut of a stream
inside a packet it raises mesk.TruncatedError, at every cut between packets it returns; what
came whole before the cut is still read afterwards, then reading raises the same error again.
The same holds whether the input was read before finish() or not, and for one large feed that
the reader keeps and reads a slice at a time."""

import itertools

import pytest

import mesk
from support import corpus, corpus_packets

READERS = [mesk.Reader, mesk.EventReader]


def boundaries(packets):
    return {0, *itertools.accumulate(len(p) for p in packets)}


def finished(make, pieces, read_before):
    """What reading `pieces` gives: the items read before finish(), the error finish() raised
    (or None), the items read after it and the error that ended reading (or None)."""
    reader = make()
    before = []
    for piece in pieces:
        reader.feed(piece)
        if read_before:
            before.extend(reader)
    at_finish = None
    try:
        reader.finish()
    except mesk.Error as error:
        at_finish = error
    after, at_end = [], None
    try:
        after.extend(reader)
    except mesk.Error as error:
        at_end = error
    return before + after, at_finish, at_end


def whole_items(make, data):
    reader = make()
    reader.feed(data)
    items = list(reader)
    reader.finish()
    return items


@pytest.mark.parametrize("read_before", [True, False], ids=["read-first", "unread"])
@pytest.mark.parametrize("make", READERS)
def test_finish_raises_at_every_cut_inside_a_packet(make, read_before):
    packets = corpus_packets()
    data, ends = corpus(), boundaries(packets)
    # The items of the stream cut after each whole packet, so that a cut inside packet k can
    # be checked to give exactly those of packets before k.
    items_at = {end: whole_items(make, data[:end]) for end in ends}
    for cut in range(len(data) + 1):
        items, at_finish, at_end = finished(make, [data[:cut]], read_before)
        last_end = max(end for end in ends if end <= cut)
        if cut in ends:
            assert (at_finish, at_end) == (None, None), cut
        else:
            assert isinstance(at_finish, mesk.TruncatedError), (cut, at_finish)
            assert isinstance(at_end, mesk.TruncatedError), (cut, at_end)
            assert (at_end.name, at_end.offset) == (at_finish.name, at_finish.offset), cut
            assert at_finish.name == "MESK_ERRC_TRUNCATED"
            assert last_end <= at_finish.offset <= cut, cut
        full = items_at[last_end]
        if make is mesk.Reader:
            assert [bytes(p.data) for p in items] == [bytes(p.data) for p in full], cut
        else:
            # Events of the packet being cut may come before the error; those before it are all
            # there, in order.
            assert items[: len(full)] == full, cut


@pytest.mark.parametrize("make", READERS)
def test_finish_raises_again_and_reset_clears_it(make):
    reader = make()
    reader.feed(corpus_packets()[2][:-1])
    for _ in range(2):
        with pytest.raises(mesk.TruncatedError):
            reader.finish()
    with pytest.raises(mesk.TruncatedError):
        list(reader)  # for an EventReader, the events before the cut, then the error
    with pytest.raises(mesk.TruncatedError):
        reader.read()
    reader.reset()
    reader.feed(corpus_packets()[2])
    reader.finish()
    assert len(list(reader)) >= 1


@pytest.mark.parametrize("make", READERS)
def test_finish_leaves_other_faults_to_read(make):
    # A stream that stops on malformed input before its cut end: finish() does not raise, and
    # reading raises the fault where it lies, after the packets before it.
    good = corpus_packets()[2]
    reader = make()
    reader.feed(good + b"|\nxyz" + good[:-3])
    reader.finish()
    with pytest.raises(mesk.MalformedError) as raised:
        list(reader)
    assert raised.value.offset == len(good) + 2


def large_stream():
    packets = [mesk.PacketBuilder().routing(":", "_r", b"%d" % i).method("_m")
               .body(b"b" * (i * 37 % 4000)).build() for i in range(1200)]
    return packets, b"".join(packets)


@pytest.mark.parametrize("make", READERS)
def test_one_large_feed_cut_inside_its_last_packet(make):
    # More than two slices of one bytes object, the last packet cut: finish() raises before any
    # slice but the first was read, and every whole packet is read after it.
    packets, data = large_stream()
    assert len(data) > 2 << 20
    cut = data[:-5]
    reader = make()
    reader.feed(cut)
    held = reader.buffered
    with pytest.raises(mesk.TruncatedError) as at_finish:
        reader.finish()
    assert len(data) - len(packets[-1]) <= at_finish.value.offset < len(cut)
    assert reader.buffered == held  # nothing of it was read or dropped
    items = []
    with pytest.raises(mesk.TruncatedError) as at_end:
        for item in reader:
            items.append(item)
    assert at_end.value.offset == at_finish.value.offset
    if make is mesk.Reader:
        assert len(items) == len(packets) - 1
        assert all(bytes(p.data) == sent for p, sent in zip(items, packets))
    else:
        assert sum(e.kind == "end" for e in items) == len(packets) - 1


@pytest.mark.parametrize("make", READERS)
def test_one_large_feed_whole_or_cut_between_packets(make):
    packets, data = large_stream()
    for upto in (len(data), len(data) - len(packets[-1])):
        reader = make()
        reader.feed(data[:upto])
        if make is mesk.Reader:
            reader.read()  # one packet read, the rest of the slices still kept
        reader.finish()
        rest = list(reader)
        expected = (len(packets) if upto == len(data) else len(packets) - 1)
        if make is mesk.Reader:
            assert len(rest) + 1 == expected
        else:
            assert sum(e.kind == "end" for e in rest) == expected
        assert reader.idle
