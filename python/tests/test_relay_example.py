"""The relay example client against the relay examples, C++ and Python: a message from alice
reaches bob byte for byte, one for a name nobody has comes back to alice as a failure, a name
held is refused; and with two relays, clients whose relay is killed move on to the other,
register again and reach each other there."""

from __future__ import annotations

import asyncio
import sys

import pytest

import mesk
from relays import KINDS, ROOT, relay

sys.path.insert(0, str(ROOT / "python/examples"))

from relay_client import Client, NameTaken  # noqa: E402


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, timeout=20))


@pytest.mark.parametrize("kind", KINDS)
def test_messages_pass_the_relay_and_unknown_targets_or_names_held_fail(kind):
    async def scenario(port):
        alice = await Client.connect(b"mesk://h/~alice", port=port)
        bob = await Client.connect(b"mesk://h/~bob", port=port)
        await alice.send(b"mesk://h/~bob", b"hello\n|\nbob")
        got = await bob.receive()
        await alice.send(b"mesk://h/~carol", b"anyone?")
        failure = await alice.receive()
        try:
            await Client.connect(b"mesk://h/~bob", port=port)
            taken = None
        except NameTaken as error:
            taken = error
        await alice.close()
        await bob.close()
        return got, failure, taken

    with relay(kind) as server:
        got, failure, taken = run(scenario(server.port))
    assert (got.method, got.body, got.routing_value("_source")) == (
        "_message", b"hello\n|\nbob", b"mesk://h/~alice")
    assert mesk.inherits("_failure", failure.method)
    assert failure.entity_value("_nick") == b"mesk://h/~carol"
    assert taken is not None


@pytest.mark.parametrize("kind", KINDS)
def test_clients_of_a_relay_killed_move_on_to_the_next_and_reach_each_other(kind):
    async def scenario(first, second):
        addresses = [first.address, second.address]
        alice = await Client.connect(b"alice", addresses=addresses)
        bob = await Client.connect(b"bob", addresses=addresses)
        await alice.send(b"bob", b"before")
        before = await bob.receive()
        on_first = (alice.connection.address, bob.connection.address)
        listening = [asyncio.create_task(c.receive()) for c in (alice, bob)]
        first.kill()
        while any(c.connection.address != second.address for c in (alice, bob)):
            await asyncio.sleep(0.02)  # each notices the loss and moves on
        await alice.send(b"bob", b"after")
        after = await listening[1]
        listening[0].cancel()
        await alice.close()
        await bob.close()
        return before, on_first, after

    with relay(kind) as first, relay(kind) as second:
        before, on_first, after = run(scenario(first, second))
    assert before.body == b"before"
    assert on_first == (first.address, first.address)
    assert (after.body, after.routing_value("_source")) == (b"after", b"alice")
