"""mesk.asyncio over a loopback socket: packets sent built, forwarded or as bytes arrive whole
and in order; the reader takes input only as packets are asked for; a connection that ends
inside a packet raises."""

import asyncio

import mesk
import mesk.asyncio as mesk_asyncio


def message(i: int, size: int = 100) -> mesk.PacketBuilder:
    return (mesk.PacketBuilder().routing(":", "_target", b"mesk://h/~bob")
            .entity(":", "_counter", str(i).encode()).method("_message")
            .body(bytes([65 + i % 26]) * size))


async def relay(reader: mesk_asyncio.PacketReader, writer: mesk_asyncio.PacketWriter) -> None:
    """Sends every packet back unchanged, then closes."""
    async for packet in reader:
        await writer.send(packet)
    writer.close()
    await writer.wait_closed()


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, timeout=20))


def test_packets_go_round_a_loopback_relay():
    async def scenario():
        server = await mesk_asyncio.start_server(relay, "127.0.0.1", 0)
        port = server.sockets[0].getsockname()[1]
        reader, writer = await mesk_asyncio.open_connection("127.0.0.1", port)
        sizes = [0, 1, 100, 70_000, 900_000] * 4
        for i, size in enumerate(sizes):
            item = message(i, size)
            await writer.send(item if i % 3 == 0 else item.build() if i % 3 == 1 else
                              bytearray(item.build()))
        writer.stream.write_eof()
        received = [packet async for packet in reader]
        assert await reader.read() is None
        writer.close()
        await writer.wait_closed()
        server.close()
        await server.wait_closed()
        return sizes, received

    sizes, received = run(scenario())
    assert [len(p.body) for p in received] == sizes
    assert [p.entity_value("_counter") for p in received] == [
        str(i).encode() for i in range(len(sizes))]
    assert all(p.data == message(i, s).build() for i, (p, s) in enumerate(zip(received, sizes)))


def test_the_reader_takes_input_only_as_packets_are_asked_for():
    async def scenario():
        count, size = 200, 10_000
        sent = asyncio.Event()

        async def flood(reader, writer):
            for i in range(count):
                writer.write(message(i, size))
            await writer.drain()
            writer.close()
            await writer.wait_closed()
            sent.set()

        server = await mesk_asyncio.start_server(flood, "127.0.0.1", 0)
        port = server.sockets[0].getsockname()[1]
        reader, writer = await mesk_asyncio.open_connection("127.0.0.1", port, chunk=16384)
        first = await reader.read()
        held_after_one = reader.buffered
        rest = [packet async for packet in reader]
        writer.close()
        await writer.wait_closed()
        await sent.wait()
        server.close()
        await server.wait_closed()
        return first, held_after_one, rest, count

    first, held, rest, count = run(scenario())
    assert first.entity_value("_counter") == b"0"
    assert held <= 16384
    assert len(rest) == count - 1


def test_a_connection_that_ends_inside_a_packet_raises():
    async def scenario():
        async def cut(reader, writer):
            writer.write(message(1).build()[:-3])
            await writer.drain()
            writer.close()
            await writer.wait_closed()

        server = await mesk_asyncio.start_server(cut, "127.0.0.1", 0)
        reader, writer = await mesk_asyncio.open_connection(
            "127.0.0.1", server.sockets[0].getsockname()[1])
        try:
            await reader.read()
        except mesk.Error as error:
            return error
        finally:
            writer.close()
            await writer.wait_closed()
            server.close()
            await server.wait_closed()

    error = run(scenario())
    ended_at = len(message(1).build()) - 3  # inside the body, read under a content length
    assert (error.source, error.name, error.offset) == ("layer", "MESK_ERRC_TRUNCATED", ended_at)


def test_send_waits_while_the_peer_does_not_read():
    async def scenario():
        release, done = asyncio.Event(), asyncio.Event()

        async def stalled(reader, writer):
            await release.wait()  # reads nothing until released
            async for _ in reader:
                pass
            writer.close()
            await writer.wait_closed()
            done.set()

        server = await mesk_asyncio.start_server(stalled, "127.0.0.1", 0)
        reader, writer = await mesk_asyncio.open_connection(
            "127.0.0.1", server.sockets[0].getsockname()[1])
        big = message(0, 900_000).build()
        sent = 0

        async def send_all():
            nonlocal sent
            for _ in range(200):  # 180 MB: far more than any socket buffer holds
                await writer.send(big)
                sent += 1

        sending = asyncio.create_task(send_all())
        await asyncio.sleep(0.5)
        stalled_at = sent
        sending.cancel()
        release.set()
        writer.close()
        await writer.wait_closed()
        await done.wait()
        server.close()
        await server.wait_closed()
        return stalled_at

    stalled_at = run(scenario())
    assert stalled_at < 50  # send() waited instead of queueing everything
