"""The relay example client against the relay example: a message from alice reaches bob
byte for byte, and one for a name nobody has comes back to alice as a failure. Runs where the
relay is built (build/debug/examples/mesk_relay, or the program MESK_RELAY names)."""

import asyncio
import os
import socket
import subprocess
import sys
from pathlib import Path

import pytest

import mesk

ROOT = Path(__file__).resolve().parents[2]
RELAY = Path(os.environ.get("MESK_RELAY", ROOT / "build/debug/examples/mesk_relay"))
sys.path.insert(0, str(ROOT / "python/examples"))

from relay_client import Client  # noqa: E402


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.skipif(not RELAY.exists(), reason="the relay example is not built")
def test_messages_pass_the_relay_and_unknown_targets_fail():
    port = free_port()
    relay = subprocess.Popen([str(RELAY), str(port)])

    async def scenario():
        for _ in range(100):  # until the relay listens
            try:
                alice = await Client.connect(b"mesk://h/~alice", port=port)
                break
            except OSError:
                await asyncio.sleep(0.05)
        bob = await Client.connect(b"mesk://h/~bob", port=port)
        await asyncio.sleep(0.2)  # both registered
        await alice.send(b"mesk://h/~bob", b"hello\n|\nbob")
        got = await bob.receive()
        await alice.send(b"mesk://h/~carol", b"anyone?")
        failure = await alice.receive()
        await alice.close()
        await bob.close()
        return got, failure

    try:
        got, failure = asyncio.run(asyncio.wait_for(scenario(), timeout=20))
    finally:
        relay.terminate()
        relay.wait()
    assert (got.method, got.body, got.routing_value("_source")) == (
        "_message", b"hello\n|\nbob", b"mesk://h/~alice")
    assert mesk.inherits("_failure", failure.method)
    assert failure.entity_value("_nick") == b"mesk://h/~carol"
