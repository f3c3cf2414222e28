"""mesk.asyncio.connect over loopback: the first address that accepts is taken, one that
refuses is skipped, rounds that all fail are retried with backoff until a server comes, and a
client whose server dies mid-session (between packets, inside one, or by a reset) reaches the
next address."""

from __future__ import annotations

import asyncio
import logging
import socket
import struct

import pytest

import mesk
import mesk.asyncio as mesk_asyncio
from support import built_packets

MESSAGES = built_packets()


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, timeout=20))


def refusing() -> tuple[str, int]:
    """An address nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()


async def echo(connection: mesk_asyncio.Connection) -> None:
    async for packet in connection:
        await connection.send(packet)


async def servers(n: int) -> list[mesk_asyncio.Server]:
    return [await mesk_asyncio.serve(echo, "127.0.0.1", 0) for _ in range(n)]


async def close_all(*items) -> None:
    for item in items:
        item.close()
    for item in items:
        await item.wait_closed()


@pytest.mark.parametrize("order, after, reached", [
    ("RA", None, "A"),  # a refusing address is skipped
    ("ARB", None, "A"),  # the first that accepts is taken
    ("ABC", "B", "C"),  # after B: C first
    ("ABC", "C", "A"),  # after the last: round to the first
    ("ARB", "A", "B"),  # after A: past the refusing one to B
])
def test_the_first_address_that_accepts_is_taken(order, after, reached):
    async def scenario():
        listening = dict(zip("ABC", await servers(3)))
        addresses = {name: ("127.0.0.1", s.port) for name, s in listening.items()}
        addresses["R"] = refusing()
        connection = await mesk_asyncio.connect(
            [addresses[name] for name in order],
            after=addresses[after] if after else None, rounds=1)
        await connection.send(MESSAGES[2])
        echoed = await connection.read()
        await connection.shut()
        await close_all(*listening.values())
        names = {address: name for name, address in addresses.items()}
        return names[connection.address], echoed.data

    assert run(scenario()) == (reached, MESSAGES[2])


def test_rounds_that_all_fail_end_in_a_connection_error_from_the_last_failure():
    async def scenario():
        started = asyncio.get_running_loop().time()
        try:
            await mesk_asyncio.connect([refusing(), refusing()], rounds=3, backoff=0.05)
        except ConnectionError as error:
            return error, asyncio.get_running_loop().time() - started

    error, took = run(scenario())
    assert isinstance(error.__cause__, ConnectionRefusedError)
    assert took >= 0.05 * 0.5 + 0.1 * 0.5  # two pauses between three rounds


def test_connect_retries_with_backoff_until_a_server_comes(caplog):
    async def scenario():
        address = refusing()

        async def start_late():
            await asyncio.sleep(0.4)
            return await mesk_asyncio.serve(echo, *address)

        late = asyncio.create_task(start_late())
        connection = await mesk_asyncio.connect([address], backoff=0.02, max_backoff=0.1)
        await connection.send(MESSAGES[1])
        echoed = await connection.read()
        await connection.shut()
        server = await late
        await close_all(server)
        return echoed.data

    with caplog.at_level(logging.INFO, logger="mesk.asyncio"):
        assert run(scenario()) == MESSAGES[1]
    attempts = [r for r in caplog.records if r.getMessage().startswith("connecting to")]
    assert 3 <= len(attempts) <= 40  # tried again and again, but not in a busy loop


async def dies_between_packets(connection):
    await connection.read()  # once the client waits for what comes
    await connection.send(MESSAGES[1])
    connection.close()


async def dies_inside_a_packet(connection):
    await connection.read()  # once the client waits for what comes
    await connection.send(MESSAGES[1] + MESSAGES[2][:-3])
    connection.close()


async def dies_by_a_reset(connection):
    await connection.read()  # once the client waits for what comes
    await connection.send(MESSAGES[1])
    sock = connection.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.abort()


@pytest.mark.parametrize("dying, seen", [
    (dies_between_packets, type(None)),
    (dies_inside_a_packet, mesk.Error),
    (dies_by_a_reset, ConnectionError),
])
def test_a_client_whose_server_dies_mid_session_reaches_the_next(dying, seen):
    async def scenario():
        first = await mesk_asyncio.serve(dying, "127.0.0.1", 0)
        second, = await servers(1)
        addresses = [("127.0.0.1", first.port), ("127.0.0.1", second.port)]
        connection = await mesk_asyncio.connect(addresses)
        on_first = connection.address
        await connection.send(MESSAGES[0])
        got = (await connection.read()).data
        try:
            ending = await connection.read()
        except Exception as error:
            ending = error
        connection = await mesk_asyncio.connect(addresses, after=connection.address)
        await connection.send(MESSAGES[3])
        echoed = await connection.read()
        await connection.shut()
        await close_all(first, second)
        return on_first == addresses[0], got, ending, connection.address == addresses[1], \
            echoed.data

    on_first, got, ending, on_second, echoed = run(scenario())
    assert (on_first, got, on_second, echoed) == (True, MESSAGES[1], True, MESSAGES[3])
    assert isinstance(ending, seen)
