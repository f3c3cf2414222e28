"""mesk.asyncio.serve over loopback, driven by its own client side and by raw sockets: packets
arrive whole and in order however the peer sends them, a flooding peer is not read faster
than its handler takes packets, a peer that cuts a packet short or misbehaves is reported to
its handler and closed while the others go on, sends wait while too much is queued, quiet
peers time out and the server shuts down with its connections."""

from __future__ import annotations

import asyncio
import logging
import socket
import struct

import pytest

import mesk
import mesk.asyncio as mesk_asyncio
from support import built_packets, raised

MESSAGES = built_packets()


def message(i: int, size: int = 100) -> bytes:
    return (mesk.PacketBuilder().routing(":", "_target", b"mesk://h/~bob")
            .entity(":", "_counter", str(i).encode()).method("_message")
            .body(bytes([65 + i % 26]) * size).build())


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, timeout=20))


async def echo(connection: mesk_asyncio.Connection) -> None:
    async for packet in connection:
        await connection.send(packet)


async def raw_client(port: int):
    return await asyncio.open_connection("127.0.0.1", port)


def test_packets_go_round_the_server_from_several_clients_at_once():
    sizes = [0, 1, 100, 70_000, 900_000, 3]

    async def one_client(port: int, n: int) -> list[bytes]:
        connection = await mesk_asyncio.connect([("127.0.0.1", port)])
        for i, size in enumerate(sizes):
            await connection.send(message(n * 100 + i, size))
        received = [(await connection.read()) for _ in sizes]
        await connection.shut()
        return [p.data for p in received]

    async def scenario():
        async with await mesk_asyncio.serve(echo, "127.0.0.1", 0) as server:
            return await asyncio.gather(*(one_client(server.port, n) for n in range(5)))

    for n, received in enumerate(run(scenario())):
        assert received == [message(n * 100 + i, s) for i, s in enumerate(sizes)]


def test_a_peer_that_drips_byte_by_byte_gets_whole_packets_in_order():
    stream = b"".join(MESSAGES[:6])

    async def scenario():
        seen = []

        async def record(connection):
            async for packet in connection:
                seen.append(packet.data)
                await connection.send(packet)

        async with await mesk_asyncio.serve(record, "127.0.0.1", 0) as server:
            reader, writer = await raw_client(server.port)
            writer.transport.get_extra_info("socket").setsockopt(
                socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for i in range(len(stream)):
                writer.write(stream[i:i + 1])
                await writer.drain()
                await asyncio.sleep(0.001 if i % 4 == 0 else 0)
            writer.write_eof()
            echoed = await reader.read()  # up to the server's close
            writer.close()
            return seen, echoed

    seen, echoed = run(scenario())
    assert seen == MESSAGES[:6]
    assert echoed == stream


def test_a_flooding_peer_is_read_only_as_fast_as_its_handler_takes_packets():
    count, size = 1000, 64 * 1024
    flood = b"".join(message(i, size) for i in range(count))  # 64 MiB

    async def scenario():
        release = asyncio.Event()
        got = []
        held = []

        async def slow(connection):
            got.append(await connection.read())
            await release.wait()
            # What the server holds for this peer: the stream's buffer and the reader's.
            held.append(len(connection.reader.stream._buffer) + connection.buffered)
            async for packet in connection:
                got.append(packet)

        async with await mesk_asyncio.serve(slow, "127.0.0.1", 0, chunk=16384) as server:
            reader, writer = await raw_client(server.port)
            writer.write(flood)
            await asyncio.sleep(0.5)
            unsent = writer.transport.get_write_buffer_size()
            release.set()
            await writer.drain()
            writer.write_eof()
            assert await reader.read() == b""  # the handler has returned
            writer.close()
            return got, held[0], unsent

    got, held, unsent = run(scenario())
    assert held <= 512 * 1024  # not the 64 MiB offered: the stream's limit and one chunk
    assert unsent > 16 * 1024 * 1024  # beyond what the kernel's buffers took, none was read
    assert [p.entity_value("_counter") for p in got] == [str(i).encode() for i in range(count)]
    assert all(len(p.body) == size for p in got)


def cut_by_closing(sock: socket.socket) -> None:
    sock.close()


def cut_by_reset(sock: socket.socket) -> None:
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


@pytest.mark.parametrize("cut, expected", [
    (cut_by_closing, mesk.Error),
    (cut_by_reset, (ConnectionError, mesk.Error)),
])
def test_a_peer_that_leaves_inside_a_packet_is_reported_and_the_others_go_on(cut, expected):
    half = MESSAGES[2][:-4]

    async def scenario():
        told = asyncio.Queue()

        async def handler(connection):
            try:
                async for packet in connection:
                    await connection.send(packet)
            except Exception as error:
                await told.put(error)

        async with await mesk_asyncio.serve(handler, "127.0.0.1", 0) as server:
            other = await mesk_asyncio.connect([("127.0.0.1", server.port)])
            await other.send(MESSAGES[1])
            before = await other.read()
            sock = socket.create_connection(("127.0.0.1", server.port))
            sock.sendall(MESSAGES[3] + half)
            cut(sock)
            error = await told.get()
            await other.send(MESSAGES[4])
            after = await other.read()
            late = await mesk_asyncio.connect([("127.0.0.1", server.port)])
            await late.send(MESSAGES[5])
            newcomer = await late.read()
            await other.shut()
            await late.shut()
            return error, (before.data, after.data, newcomer.data)

    error, served = run(scenario())
    assert isinstance(error, expected)
    if isinstance(error, mesk.Error):
        found = raised(mesk.Reader, [MESSAGES[3] + half])  # what a reader finds in those bytes
        assert (error.name, error.offset) == (found.name, found.offset) == (
            "MESK_ERRC_TRUNCATED", found.offset)
    assert served == (MESSAGES[1], MESSAGES[4], MESSAGES[5])


class Bug(Exception):
    pass


@pytest.mark.parametrize("sent, options, faulty", [
    (b"GET / HTTP/1.1\r\n\r\n", {}, True),  # no packet
    (b":_blob 5000\t" + b"x" * 5000 + b"\n\n|\n", {"max_value": 1024}, True),  # over a limit
    (MESSAGES[2], {}, False),  # a sound packet, and the handler fails on it
])
def test_what_escapes_a_handler_is_logged_by_who_caused_it(sent, options, faulty, caplog):
    async def handler(connection):
        async for _ in connection:
            raise Bug("the handler's own fault")

    async def scenario():
        loop_reports = []
        asyncio.get_running_loop().set_exception_handler(lambda _, c: loop_reports.append(c))
        async with await mesk_asyncio.serve(handler, "127.0.0.1", 0, **options) as server:
            reader, writer = await raw_client(server.port)
            writer.write(sent)
            closed = await reader.read()  # the server closes the connection
            writer.close()
            connection = await mesk_asyncio.connect([("127.0.0.1", server.port)], rounds=1)
            await connection.shut()  # the server still accepts
            return closed, loop_reports

    with caplog.at_level(logging.INFO, logger="mesk.asyncio"):
        closed, loop_reports = run(scenario())
    assert closed == b""
    logged = [r for r in caplog.records if r.name == "mesk.asyncio"]
    if faulty:
        assert not loop_reports
        assert len(logged) == 1 and isinstance(logged[0].args[1], mesk.Error)
    else:
        assert not logged
        assert [type(c["exception"]) for c in loop_reports] == [Bug]


def test_send_waits_while_the_peer_does_not_read_and_the_queue_stays_bounded():
    packet = message(0, 60_000)
    limit = 128 * 1024

    async def scenario():
        sent, peaks, errors = [], [], []

        async def sender(connection):
            while True:
                try:
                    await connection.send(packet)
                except (ConnectionError, TimeoutError) as error:
                    errors.append(error)  # a timeout, or the abort it caused
                    return
                sent.append(1)

        async def watch(connection):
            while not connection.closing:
                peaks.append(connection.queued)
                await asyncio.sleep(0.001)

        async def handler(connection):
            connection.writer.stream.transport.get_extra_info("socket").setsockopt(
                socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
            await asyncio.gather(watch(connection), *(sender(connection) for _ in range(4)))

        async with await mesk_asyncio.serve(handler, "127.0.0.1", 0, max_queued=limit,
                                            send_timeout=0.5) as server:
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            sock.connect(("127.0.0.1", server.port))  # and never reads
            await asyncio.sleep(0.3)
            sent_while_stalled = len(sent)
            while len(errors) < 4:  # every sender gives up once the peer is aborted
                await asyncio.sleep(0.05)
            sock.close()
            return sent_while_stalled, max(peaks), errors

    sent_while_stalled, peak, errors = run(scenario())
    assert sent_while_stalled < 300  # 18 MB if send() had not waited
    assert peak <= limit + len(packet)
    assert sum(isinstance(e, TimeoutError) for e in errors) >= 1


def test_a_quiet_peer_or_a_slow_packet_times_out_but_a_peer_being_sent_to_does_not():
    async def scenario():
        outcomes = {}

        async def handler(connection):
            name = (await connection.read()).method
            ticking = None
            if name == "_listen":  # sends to its peer and never hears from it again
                async def tick():
                    while True:
                        await connection.send(MESSAGES[7])
                        await asyncio.sleep(0.05)
                ticking = asyncio.create_task(tick())
            started = asyncio.get_running_loop().time()
            try:
                async for _ in connection:
                    pass
                outcomes[name] = ("ended", 0.0)
            except TimeoutError as error:
                outcomes[name] = (str(error), asyncio.get_running_loop().time() - started)
            finally:
                if ticking:
                    ticking.cancel()

        async with await mesk_asyncio.serve(handler, "127.0.0.1", 0, idle_timeout=0.3,
                                            head_timeout=0.6) as server:
            def hello(method: str) -> bytes:
                return mesk.PacketBuilder().method(method).build()

            quiet = await raw_client(server.port)
            quiet[1].write(hello("_quiet"))
            slow = await raw_client(server.port)
            slow[1].write(hello("_slow"))
            listener = await raw_client(server.port)
            listener[1].write(hello("_listen"))
            half = MESSAGES[2][:-5]
            for i in range(len(half)):  # never quiet for long, but the packet never ends
                slow[1].write(half[i:i + 1])
                await asyncio.sleep(0.1)
                if "_slow" in outcomes:
                    break
            await asyncio.sleep(0.5)
            listener[1].write_eof()
            while len(outcomes) < 3:
                await asyncio.sleep(0.05)
            for _, writer in (quiet, slow, listener):
                writer.close()
            return outcomes

    outcomes = run(scenario())
    assert outcomes["_quiet"][0].startswith("nothing received or sent")
    assert outcomes["_slow"][0].startswith("a packet unfinished")
    assert 0.55 <= outcomes["_slow"][1]
    assert outcomes["_listen"] == ("ended", 0.0)


def test_a_handler_slower_than_the_head_timeout_is_not_held_against_its_peer():
    async def scenario():
        got = []

        async def slow(connection):
            async for packet in connection:
                got.append(packet.data)
                await asyncio.sleep(0.3)  # each packet outlasts the head timeout

        async with await mesk_asyncio.serve(slow, "127.0.0.1", 0, idle_timeout=5,
                                            head_timeout=0.2) as server:
            reader, writer = await raw_client(server.port)
            writer.write(b"".join(MESSAGES[:4]) + MESSAGES[4][:10])
            await asyncio.sleep(0.1)
            writer.write(MESSAGES[4][10:])
            writer.write_eof()
            await reader.read()
            writer.close()
        return got

    assert run(scenario()) == MESSAGES[:5]


def test_closing_the_server_ends_its_connections_and_waits_for_their_handlers():
    async def scenario():
        finished = []

        async def handler(connection):
            try:
                async for packet in connection:
                    await connection.send(packet)
            finally:
                finished.append(connection.peer)

        server = await mesk_asyncio.serve(handler, "127.0.0.1", 0)
        forever = asyncio.create_task(server.serve_forever())
        clients = [await mesk_asyncio.connect([("127.0.0.1", server.port)]) for _ in range(3)]
        for client in clients:
            await client.send(MESSAGES[1])
            assert (await client.read()).data == MESSAGES[1]
        forever.cancel()
        await asyncio.gather(forever, return_exceptions=True)
        ends = [await client.read() for client in clients]
        refused = None
        try:
            await mesk_asyncio.connect([("127.0.0.1", server.port)], rounds=1)
        except ConnectionError as error:
            refused = error
        return len(finished), ends, server.connections, refused

    finished, ends, left, refused = run(scenario())
    assert (finished, ends, left) == (3, [None] * 3, [])
    assert refused is not None
