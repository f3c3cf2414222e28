"""A chat client for the relay example (examples/relay.cpp, or relay_server.py), on mesk.asyncio.

    python3 relay_client.py mesk://localhost/~alice [--relay HOST:PORT ...]

Registers with a relay under the given uniform, then sends each line typed as "TARGET text"
(TARGET a uniform) as a _message to TARGET, and prints every packet that arrives: the sender,
the method and the body. Given several relays (--relay more than once; 127.0.0.1:4404 when
none), it connects to the first that accepts and, when that one is lost, moves on to the next
and registers again; what was in flight meanwhile may be lost.
"""

from __future__ import annotations

import argparse
import asyncio
import sys
from typing import Optional, Sequence

import mesk
import mesk.asyncio as mesk_asyncio
from mesk.asyncio import Address, Connection

NAME_WAIT = 30.0
"""Seconds a client that has reconnected keeps asking for its name while the relay says it is
taken: a relay cluster frees the names of a node that died only once their claims expire."""


class NameTaken(Exception):
    """The relay refused the name: another connection holds it."""


class Client:
    """A connection to one of `addresses`, registered under `name`, that moves on to another
    relay when it is lost."""

    def __init__(self, name: bytes, addresses: Sequence[Address]) -> None:
        self.name = name
        self.addresses = list(addresses)
        self.connection: Optional[Connection] = None
        self._reconnecting = asyncio.Lock()

    @classmethod
    async def connect(cls, name: bytes, host: str = "127.0.0.1", port: int = 4404, *,
                      addresses: Optional[Sequence[Address]] = None) -> Client:
        """Connects to the relay at host and port, or to the first of `addresses` that
        accepts, and registers; NameTaken if the name is held."""
        client = cls(name, addresses or [(host, port)])
        client.connection = await mesk_asyncio.connect(client.addresses)
        try:
            await client.register(client.connection)
        except BaseException:
            client.connection.abort("registration failed")
            raise
        return client

    async def register(self, connection: Connection) -> None:
        # A packet without a target is for the relay itself: it learns who is on this line.
        await connection.send(mesk.PacketBuilder().routing(":", "_source", self.name))
        # Then a greeting to ourselves: once it is back, packets for us come here.
        await connection.send(mesk.PacketBuilder().routing(":", "_source", self.name)
                              .routing(":", "_target", self.name).method("_echo"))
        while True:
            packet = await connection.read()
            if packet is None:
                raise ConnectionResetError("the relay closed the connection")
            if packet.method == "_echo":
                return
            if mesk.inherits("_failure_alias_unavailable", packet.method):
                raise NameTaken(packet.body.decode(errors="replace"))

    async def send(self, target: bytes, text: bytes) -> None:
        """Sends a _message to `target`; on a lost connection, sends it again on the next."""
        packet = (mesk.PacketBuilder().routing(":", "_source", self.name)
                  .routing(":", "_target", target).method("_message").body(text))
        while True:
            connection = await self._current()
            try:
                await connection.send(packet)
                return
            except (ConnectionError, TimeoutError):
                await self._lost(connection)

    async def receive(self) -> mesk.Packet:
        """The next packet for us, from whichever relay we are on."""
        while True:
            connection = await self._current()
            try:
                packet = await connection.read()
            except (ConnectionError, TimeoutError, mesk.Error):
                packet = None  # the relay died, maybe inside a packet
            if packet is not None:
                return packet
            await self._lost(connection)

    async def close(self) -> None:
        if self.connection is not None:
            await self.connection.shut()

    async def _current(self) -> Connection:
        async with self._reconnecting:
            assert self.connection is not None
            return self.connection

    async def _lost(self, lost: Connection) -> None:
        """Moves on from `lost` to the next relay that accepts and registers there, unless
        another task has done so already."""
        async with self._reconnecting:
            if self.connection is not lost:
                return
            lost.abort("lost")
            loop = asyncio.get_running_loop()
            give_up, pause = loop.time() + NAME_WAIT, 0.05
            after = lost.address
            while True:
                connection = await mesk_asyncio.connect(self.addresses, after=after)
                try:
                    await self.register(connection)
                    self.connection = connection
                    return
                except NameTaken:
                    if loop.time() > give_up:
                        raise
                except (ConnectionError, TimeoutError, mesk.Error):
                    pass  # this one died too: on to the next
                connection.abort("registration failed")
                after = connection.address
                await asyncio.sleep(pause)
                pause = min(pause * 2, 1.0)


def address_of(text: str) -> Address:
    host, _, port = text.rpartition(":")
    return (host or "127.0.0.1", int(port))


async def print_arrivals(client: Client) -> None:
    while True:
        packet = await client.receive()
        source = (packet.routing_value("_source") or b"(relay)").decode(errors="replace")
        print(f"{source}: {packet.method}: {packet.body.decode(errors='replace')}", flush=True)


async def main() -> None:
    parser = argparse.ArgumentParser(description=(__doc__ or "").splitlines()[0])
    parser.add_argument("name", help="the uniform to register as")
    parser.add_argument("--relay", type=address_of, action="append", metavar="HOST:PORT",
                        help="a relay to connect to; give several to move on when one is lost")
    args = parser.parse_args()

    client = await Client.connect(args.name.encode(),
                                  addresses=args.relay or [("127.0.0.1", 4404)])
    arrivals = asyncio.create_task(print_arrivals(client))
    lines = asyncio.StreamReader()
    loop = asyncio.get_running_loop()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(lines), sys.stdin)
    while line := await lines.readline():
        target, _, text = line.rstrip(b"\n").partition(b" ")
        if target:
            await client.send(target, text)
    arrivals.cancel()
    await client.close()


if __name__ == "__main__":
    asyncio.run(main())
