"""One feed of a large bytes object is read a slice at a time: the reader holds no copy of it
beyond max_buffered and a slice, and reads what the same bytes give in small pieces. (Its
objects would raise the peak that test_memory's processes inherit, so it runs after that.)"""

import pytest

import mesk
from support import raised

READERS = [mesk.Reader, mesk.EventReader]


@pytest.mark.parametrize("reader", READERS)
def test_one_large_feed_reads_as_many_small_ones(reader):
    # MiBs in one bytes object, under a small max_buffered: read a slice at a time, it
    # gives what the same bytes give in small pieces, and an oversized packet at its end is
    # refused at the same offset.
    packets = [mesk.PacketBuilder().routing(":", "_r", b"%d" % i).method("_m")
               .body(b"b" * (i * 37 % 4000)).build() for i in range(1200)]
    data = b"".join(packets)
    assert len(data) > 2 << 20  # two slices and a part
    make = lambda: reader(max_buffered=4096)  # noqa: E731

    def digests(pieces):
        # Each item's hash, not the item: the test process stays small for the memory tests.
        r = make()
        out = []
        for piece in pieces:
            r.feed(piece)
            out.extend(hash(item) for item in r)
        r.finish()
        out.extend(hash(item) for item in r)
        return out

    whole = digests([data])
    assert len(whole) >= len(packets)
    assert whole == digests(data[i:i + 65536] for i in range(0, len(data), 65536))
    oversized = data + mesk.PacketBuilder().routing(":", "_r", b"x" * 5000).build()
    whole, cut = raised(make, [oversized]), raised(make, [oversized[:-10], oversized[-10:]])
    assert (whole.name, whole.offset) == (cut.name, cut.offset) == (
        "MESK_ERRC_BUFFER_LIMIT", len(data))
    # What a large feed holds is told as buffered until it has been read.
    r = reader(max_buffered=4096)
    r.feed(data)
    assert r.buffered >= len(data) - (1 << 20) and not r.idle
    assert len(list(r)) > 0
    r.finish()
    assert r.buffered == 0 and r.idle


@pytest.mark.parametrize("kind", [bytearray, memoryview])
def test_a_large_buffer_copied_without_the_gil_reads_as_bytes_do(kind):
    # Megabytes in one bytearray or memoryview are copied with the GIL released; another
    # thread asking the reader meanwhile is refused (RuntimeError), never left to race it.
    import threading

    packets = [mesk.PacketBuilder().routing(":", "_r", b"%d" % i).method("_m")
               .body(b"b" * (i * 53 % 9000)).build() for i in range(1400)]
    data = b"".join(packets)
    assert len(data) > 5 << 20
    answers, done = [], threading.Event()
    reader = mesk.Reader()

    def ask():
        while not done.is_set():
            try:
                answers.append(reader.buffered)
            except RuntimeError as error:
                answers.append(str(error))

    asking = threading.Thread(target=ask)
    asking.start()
    try:
        for _ in range(5):
            reader.reset()
            reader.feed(kind(data))
            got = [p.data for p in reader]
            assert got == packets
    finally:
        done.set()
        asking.join()
    assert all(isinstance(a, int) or "two threads" in a for a in answers)
