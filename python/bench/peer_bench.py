"""mesk against Debian's python3-httptools on the same chat messages, written once as MESK
packets and once as pipelined HTTP/1.1 requests.

    python3 python/bench/peer_bench.py [--packets N] [--rounds R]

Each message of bench.py's corpus becomes a request "POST /<method> HTTP/1.1" with one
header per modifier (its name and value) and the body under Content-Length. Both streams are
fed in 64 KiB pieces. Every round runs each reader once, in an order that rotates, in this
one process (pin it: `taskset -c N`); the table gives each reader's median over the rounds,
and the ratios of messages/s are of medians, with the range of the per-round ratios.

Every field read: httptools with on_url, on_header and on_body keeping what they are given
and on_message_complete keeping the message; mesk keeping each packet's routing and entity
modifiers (tuples of Modifier with their glyph, name, value and length), state, method and
body, through the iterator and through a CallbackReader whose callbacks keep what they are
given as httptools' do. Counting: httptools counting on_message_complete; mesk counting
packets through the iterator and through a CallbackReader with on_end alone.
"""

from __future__ import annotations

import argparse
import statistics
import sys
import time
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

import httptools  # noqa: E402

import mesk  # noqa: E402
from bench import CHUNK, chunks, corpus  # noqa: E402


def as_http(stream: bytes) -> tuple[bytes, int, int]:
    """The messages of a MESK stream as pipelined HTTP/1.1 requests, with the number of
    headers and of body bytes they hold."""
    reader = mesk.Reader()
    reader.feed(stream)
    reader.finish()
    out, headers, body_bytes = [], 0, 0
    for p in reader:
        lines = [b"POST /%s HTTP/1.1\r\n" % p.method.encode()]
        for m in p.routing + p.entity:
            lines.append(b"%s: %s\r\n" % (m.name.encode(), m.value))
        lines.append(b"Content-Length: %d\r\n\r\n" % len(p.body))
        out.append(b"".join(lines) + p.body)
        headers += len(p.routing) + len(p.entity)
        body_bytes += len(p.body)
    return b"".join(out), headers, body_bytes


class HttpFields:
    """Keeps the URL, every header and the body of each request, as a server would."""

    def __init__(self) -> None:
        self.messages = self.headers_seen = self.body_bytes = 0
        self.url = b""
        self.headers: list[tuple[bytes, bytes]] = []
        self.body: list[bytes] = []
        self.last: tuple = ()

    def on_url(self, url: bytes) -> None:
        self.url = url

    def on_header(self, name: bytes, value: bytes) -> None:
        self.headers.append((name, value))

    def on_body(self, body: bytes) -> None:
        self.body.append(body)

    def on_message_complete(self) -> None:
        self.messages += 1
        self.headers_seen += len(self.headers)
        self.body_bytes += sum(map(len, self.body))
        self.last = (self.url, self.headers, self.body)
        self.headers, self.body = [], []


class HttpCount:
    def __init__(self) -> None:
        self.messages = 0

    def on_message_complete(self) -> None:
        self.messages += 1


class MeskFields:
    """The callback form of HttpFields: keeps every modifier, the method and the body."""

    def __init__(self) -> None:
        self.messages = self.headers_seen = self.body_bytes = 0
        self.modifiers: list[tuple[str, str, bytes]] = []
        self.state = self.method = ""
        self.body = b""
        self.last: tuple = ()

    def on_modifier(self, part: str, oper: str, name: str, value: bytes, length: bool) -> None:
        self.modifiers.append((oper, name, value))

    def on_state(self, oper: str) -> None:
        self.state = oper

    def on_method(self, method: str) -> None:
        self.method = method

    def on_body(self, body: bytes) -> None:
        self.body = body

    def on_end(self) -> None:
        self.messages += 1
        self.headers_seen += len(self.modifiers)
        self.body_bytes += len(self.body)
        self.last = (self.modifiers, self.state, self.method, self.body)
        self.modifiers = []


class MeskCount:
    def __init__(self) -> None:
        self.messages = 0

    def on_end(self) -> None:
        self.messages += 1


def httptools_run(pieces: list[bytes], protocol: Callable[[], object]) -> tuple[int, int, int]:
    p = protocol()
    parser = httptools.HttpRequestParser(p)
    for piece in pieces:
        parser.feed_data(piece)
    return (p.messages, getattr(p, "headers_seen", 0), getattr(p, "body_bytes", 0))


def mesk_iterator_fields(pieces: list[bytes]) -> tuple[int, int, int]:
    reader = mesk.Reader()
    messages = headers = body_bytes = 0
    last: tuple = ()
    for piece in pieces:
        reader.feed(piece)
        for p in reader:
            last = (p.routing, p.state, p.entity, p.method, p.body)
            messages += 1
            headers += len(last[0]) + len(last[2])
            body_bytes += len(last[4])
    reader.finish()
    return messages, headers, body_bytes


def mesk_iterator_count(pieces: list[bytes]) -> tuple[int, int, int]:
    reader = mesk.Reader()
    messages = 0
    for piece in pieces:
        reader.feed(piece)
        for _ in reader:
            messages += 1
    reader.finish()
    return messages, 0, 0


def mesk_callback_run(pieces: list[bytes], protocol: Callable[[], object]) -> tuple[int, int, int]:
    p = protocol()
    reader = mesk.CallbackReader(p)
    for piece in pieces:
        reader.feed(piece)
    reader.finish()
    return (p.messages, getattr(p, "headers_seen", 0), getattr(p, "body_bytes", 0))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--packets", type=int, default=40000)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    stream = corpus(args.packets)
    http, headers, body_bytes = as_http(stream)
    mesk_pieces, http_pieces = chunks(stream), chunks(http)
    runs = {
        "httptools, every field read": lambda: httptools_run(http_pieces, HttpFields),
        "mesk.Reader, every field read": lambda: mesk_iterator_fields(mesk_pieces),
        "mesk.CallbackReader, every field read": lambda: mesk_callback_run(mesk_pieces,
                                                                           MeskFields),
        "httptools, counting": lambda: httptools_run(http_pieces, HttpCount),
        "mesk.Reader, counting": lambda: mesk_iterator_count(mesk_pieces),
        "mesk.CallbackReader, counting": lambda: mesk_callback_run(mesk_pieces, MeskCount),
    }
    # Each reader sees every message, every header and every body byte.
    for what, run in runs.items():
        messages, seen, body = run()
        assert messages == args.packets, (what, messages)
        if "every field" in what:  # httptools also hands out the Content-Length header
            extra = messages if what.startswith("httptools") else 0
            assert (seen, body) == (headers + extra, body_bytes), (what, seen, body)

    times: dict[str, list[float]] = {what: [] for what in runs}
    order = list(runs)
    for r in range(args.rounds):
        for what in order[r % len(order):] + order[: r % len(order)]:
            start = time.perf_counter()
            runs[what]()
            times[what].append(time.perf_counter() - start)
    median = {what: statistics.median(t) for what, t in times.items()}

    print(f"{args.packets} messages: {len(stream) / 2**20:.1f} MiB as MESK packets "
          f"({len(stream) / args.packets:.0f} bytes each), {len(http) / 2**20:.1f} MiB as "
          f"HTTP/1.1 requests ({len(http) / args.packets:.0f} bytes each), fed in "
          f"{CHUNK // 1024} KiB pieces; medians of {args.rounds} alternated rounds; "
          f"httptools {httptools.__version__}\n")
    print("| reader | messages/s | µs per message | × httptools (median; range over rounds) |")
    print("|---|---:|---:|---:|")
    for what in runs:
        peer = ("httptools, every field read" if "every field" in what
                else "httptools, counting")
        ratios = [p / m for p, m in zip(times[peer], times[what])]
        ratio = ("1.00" if what == peer else
                 f"{median[peer] / median[what]:.2f} ({min(ratios):.2f}–{max(ratios):.2f})")
        print(f"| {what} | {args.packets / median[what]:,.0f} | "
              f"{median[what] / args.packets * 1e6:.3f} | {ratio} |")


if __name__ == "__main__":
    main()
