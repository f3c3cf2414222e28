"""What releasing the GIL around long reads gives a second thread: a thread counting in
plain Python runs beside a Reader reading packets of 64 KiB to 8 MiB.

    taskset -c 2,3 python3 python/bench/gil_bench.py

Reports, for each packet size and for the stream fed in 64 KiB pieces, as one bytes object
and as one bytearray,
the reader's MB/s alone and beside the counting thread, and the counting thread's rate beside
the reader as a share of its rate alone (medians of alternated rounds). With the GIL held
throughout, the two threads take turns and the share stays near half; released, the counter
runs while the reader scans and copies. Needs two CPUs to show anything.
"""

from __future__ import annotations

import argparse
import statistics
import sys
import threading
import time

import mesk

CHUNK = 64 * 1024


def stream(size: int, total: int) -> bytes:
    """Packets of about `size` bytes: a body of up to 1000 KiB, and entity values of 1000 KiB
    for the rest."""
    value = 1000 << 10
    body_size = min(size, value)
    b = mesk.PacketBuilder().routing(":", "_target", b"mesk://example.org/@room")
    for i in range((size - body_size) // value):
        b.entity(":", "_part%d" % i, b"v" * value)
    text = (b"the quick brown fox " * (body_size // 20 + 1))[:body_size]
    packet = b.method("_data").body(text).build()
    return packet * max(1, total // len(packet))


FEEDS = ("64 KiB pieces", "one bytes object", "one bytearray")


def read(data: bytes, feed: str) -> int:
    reader = mesk.Reader(max_buffered=64 << 20)
    n = 0
    pieces = ([data[i:i + CHUNK] for i in range(0, len(data), CHUNK)] if feed == FEEDS[0]
              else [data] if feed == FEEDS[1] else [bytearray(data)])
    for piece in pieces:
        reader.feed(piece)
        for _ in reader:
            n += 1
    return n


class Counter(threading.Thread):
    def __init__(self) -> None:
        super().__init__(daemon=True)
        self.count = 0
        self.running = True

    def run(self) -> None:
        while self.running:
            self.count += 1


def counting_rate(seconds: float) -> float:
    counter = Counter()
    counter.start()
    time.sleep(seconds)
    counter.running = False
    counter.join()
    return counter.count / seconds


def beside_counter(data: bytes, whole: str) -> tuple[float, float]:
    """Seconds the read takes and the counter's rate meanwhile."""
    counter = Counter()
    counter.start()
    time.sleep(0.01)
    begin, start = counter.count, time.perf_counter()
    read(data, whole)
    seconds = time.perf_counter() - start
    counted = counter.count - begin
    counter.running = False
    counter.join()
    return seconds, counted / seconds


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mib", type=int, default=128, help="stream size per packet size")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    sys_interval = sys.getswitchinterval()
    print(f"{args.mib} MiB per stream; medians of {args.rounds} alternated rounds; switch "
          f"interval {sys_interval * 1e3:g} ms\n")
    print("| packet | fed as | MB/s alone | MB/s beside the counter | counter's rate beside the "
          "reader / alone |")
    print("|---:|---|---:|---:|---:|")
    for size in (64 << 10, 1 << 20, 8 << 20):
        data = stream(size, args.mib << 20)
        for whole in FEEDS:
            alone, beside, share = [], [], []
            for _ in range(args.rounds):
                start = time.perf_counter()
                read(data, whole)
                alone.append(time.perf_counter() - start)
                seconds, rate = beside_counter(data, whole)
                beside.append(seconds)
                share.append(rate / counting_rate(max(seconds, sys_interval * 20)))
            mb = len(data) / 1e6
            print(f"| {size >> 10} KiB | {whole} | "
                  f"{mb / statistics.median(alone):,.0f} | {mb / statistics.median(beside):,.0f} | "
                  f"{statistics.median(share):.2f} |")


if __name__ == "__main__":
    main()
