"""What the binding saves against a parser in plain Python, and what crossing into Python costs
per packet.

    python3 python/bench/bench.py [--layer-bench build/release/python/mesk_python_layer_bench]

Builds a fixed-seed stream of chat-like packets, feeds it in 64 KiB chunks to mesk.Reader,
mesk.EventReader and the pure-Python PureReader (pure_parser.py), and reports the best of
several passes of each as a Markdown table. With --layer-bench it also times the C++ layer's
packet reader on the same stream and chunks, so the difference per packet is the cost of
handing packets to Python. Needs the mesk package (pip install ./python) on the path.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import mesk  # noqa: E402
from pure_parser import PureReader  # noqa: E402

CHUNK = 64 * 1024
WORDS = b"the of and to in is you that it he was for on are as with his they at be this".split()
METHODS = ["_message", "_message_public", "_notice_context_enter", "_request_friendship",
           "_status_hello", "_echo"]


def corpus(count: int, seed: int = 20) -> bytes:
    """Messages like the C++ benchmark's: uniforms as source and target, a counter for half,
    two to four entity modifiers (half with their length written), a method and a body of
    words, log-normal in size with a median near 100 bytes."""
    rng = random.Random(seed)
    out = []
    for i in range(count):
        b = mesk.PacketBuilder()
        b.routing(":", "_source", b"mesk://example.org/~user%d" % rng.randrange(1000))
        b.routing(":", "_target", b"mesk://example.org/@room%d" % rng.randrange(50))
        if rng.random() < 0.5:
            b.routing(":", "_counter", str(i).encode())
        for name, value in rng.sample([
            ("_nick", b"user%d" % rng.randrange(1000)), ("_time_place", b"%d" % (1e9 + i)),
            ("_color", b"#%06x" % rng.randrange(1 << 24)), ("_language", b"en"),
            ("_tag", b"%08x" % rng.getrandbits(32)),
            ("_list_members", mesk.ListBuilder().add(b"alice").add(b"bob").build()),
            ("_uniform_reply", b"mesk://example.org/~bot"),
        ], rng.randint(2, 4)):
            b.entity(":", name, value, length=rng.random() < 0.5)
        size = min(4096, max(16, int(math.exp(rng.gauss(math.log(99), 0.8)))))
        body = b" ".join(rng.choice(WORDS) for _ in range(size // 3))[:size]
        out.append(b.method(rng.choice(METHODS)).body(body).build())
    return b"".join(out)


def best_of(passes: int, run) -> tuple[float, int]:
    best, items = math.inf, 0
    for _ in range(passes):
        start = time.perf_counter()
        items = run()
        best = min(best, time.perf_counter() - start)
    return best, items


def chunks(stream: bytes) -> list[bytes]:
    return [stream[i:i + CHUNK] for i in range(0, len(stream), CHUNK)]


def binding_fields(pieces: list[bytes]) -> int:
    reader, n = mesk.Reader(), 0
    for piece in pieces:
        reader.feed(piece)
        for p in reader:
            n += len(p.method) + len(p.body) + len(p.routing_value("_target")) + len(p.entity)
    return n


def binding_packets(pieces: list[bytes]) -> int:
    reader, n = mesk.Reader(), 0
    for piece in pieces:
        reader.feed(piece)
        for _ in reader:
            n += 1
    return n


def binding_events(pieces: list[bytes]) -> int:
    reader, n = mesk.EventReader(), 0
    for piece in pieces:
        reader.feed(piece)
        for e in reader:
            n += len(e.value)
    return n


def pure_fields(pieces: list[bytes]) -> int:
    reader, n = PureReader(), 0
    for piece in pieces:
        reader.feed(piece)
        for p in reader:
            target = next(m.value for m in p.routing if m.name == "_target")
            n += len(p.method) + len(p.body) + len(target) + len(p.entity)
    return n


def same_packets(pieces: list[bytes]) -> bool:
    """Whether both readers give the same packets: modifiers, state, method, body, place."""
    def fields(p):
        return ([tuple(m) for m in p.routing], p.state, [tuple(m) for m in p.entity], p.method,
                p.body, p.length, p.offset, p.end)

    binding, pure = mesk.Reader(), PureReader()
    for piece in pieces:
        binding.feed(piece)
        pure.feed(piece)
        if [fields(p) for p in binding] != [fields(p) for p in pure]:
            return False
    return True


def count_packets(pieces: list[bytes], make) -> int:
    reader, n = make(), 0
    for piece in pieces:
        reader.feed(piece)
        n += sum(1 for _ in reader)
    return n


def empty_calls(count: int) -> int:
    read = mesk.Reader().read
    for _ in range(count):
        read()
    return count


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--packets", type=int, default=40000)
    parser.add_argument("--passes", type=int, default=7)
    parser.add_argument("--layer-bench", help="the mesk_python_layer_bench program")
    args = parser.parse_args()

    stream = corpus(args.packets)
    pieces = chunks(stream)
    packets = count_packets(pieces, mesk.Reader)
    assert packets == count_packets(pieces, PureReader) == args.packets
    assert same_packets(pieces), "the two readers disagree"

    rows = []

    def row(what: str, seconds: float) -> None:
        rows.append((what, seconds))

    row("pure Python (PureReader), fields read", best_of(args.passes, lambda: pure_fields(pieces))[0])
    row("mesk.Reader, fields read", best_of(args.passes, lambda: binding_fields(pieces))[0])
    row("mesk.Reader, packets only", best_of(args.passes, lambda: binding_packets(pieces))[0])
    row("mesk.EventReader, values read", best_of(args.passes, lambda: binding_events(pieces))[0])
    if args.layer_bench:
        with tempfile.NamedTemporaryFile(suffix=".mesk", delete=False) as f:
            f.write(stream)
        try:
            out = subprocess.run([args.layer_bench, f.name, str(args.passes)], check=True,
                                 capture_output=True, text=True).stdout
        finally:
            os.unlink(f.name)
        result = json.loads(out)
        assert result["packets"] == packets
        row("C++ mesk::packet_reader (no Python)", result["seconds"])
    calls = 1_000_000
    empty = best_of(args.passes, lambda: empty_calls(calls))[0] / calls

    mib = len(stream) / (1 << 20)
    print(f"{packets} packets, {mib:.1f} MiB, {len(stream) / packets:.0f} bytes per packet, "
          f"fed in {CHUNK // 1024} KiB chunks; best of {args.passes} passes\n")
    print("| reader | MB/s | packets/s | µs per packet | × pure Python |")
    print("|---|---:|---:|---:|---:|")
    pure = rows[0][1]
    for what, seconds in rows:
        print(f"| {what} | {len(stream) / seconds / 1e6:,.0f} | {packets / seconds:,.0f} | "
              f"{seconds / packets * 1e6:.2f} | {pure / seconds:.1f} |")
    times = dict(rows)
    if args.layer_bench:
        layer = times["C++ mesk::packet_reader (no Python)"]
        for what in ("mesk.Reader, packets only", "mesk.Reader, fields read"):
            print(f"\ncrossing into Python, {what.split(', ')[1]}: "
                  f"{(times[what] - layer) / packets * 1e6:.2f} µs per packet", end="")
        print()
    print(f"Reader.read() with nothing to read: {empty * 1e9:.0f} ns per call")


if __name__ == "__main__":
    main()
