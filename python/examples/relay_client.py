"""A chat client for the relay example (examples/relay.cpp), on mesk.asyncio.

    python3 relay_client.py mesk://localhost/~alice [--host 127.0.0.1] [--port 4404]

Registers with the relay under the given uniform, then sends each line typed as
"TARGET text" (TARGET a uniform) as a _message to TARGET, and prints every packet that
arrives: the sender, the method and the body.
"""

from __future__ import annotations

import argparse
import asyncio
import sys
from typing import Optional

import mesk
import mesk.asyncio as mesk_asyncio


class Client:
    """One connection to the relay, registered under `name`."""

    def __init__(self, name: bytes, reader: mesk_asyncio.PacketReader,
                 writer: mesk_asyncio.PacketWriter) -> None:
        self.name, self.reader, self.writer = name, reader, writer

    @classmethod
    async def connect(cls, name: bytes, host: str = "127.0.0.1", port: int = 4404) -> Client:
        reader, writer = await mesk_asyncio.open_connection(host, port)
        client = cls(name, reader, writer)
        # A packet without a target is for the relay itself: it learns who is on this line.
        await writer.send(mesk.PacketBuilder().routing(":", "_source", name))
        return client

    async def send(self, target: bytes, text: bytes) -> None:
        await self.writer.send(mesk.PacketBuilder()
                               .routing(":", "_source", self.name)
                               .routing(":", "_target", target)
                               .method("_message").body(text))

    async def receive(self) -> Optional[mesk.Packet]:
        """The next packet for us, None when the relay has closed the connection."""
        return await self.reader.read()

    async def close(self) -> None:
        self.writer.close()
        await self.writer.wait_closed()


async def print_arrivals(client: Client) -> None:
    async for packet in client.reader:
        source = (packet.routing_value("_source") or b"(relay)").decode(errors="replace")
        print(f"{source}: {packet.method}: {packet.body.decode(errors='replace')}", flush=True)


async def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("name", help="the uniform to register as")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=4404)
    args = parser.parse_args()

    client = await Client.connect(args.name.encode(), args.host, args.port)
    arrivals = asyncio.create_task(print_arrivals(client))
    lines = asyncio.StreamReader()
    loop = asyncio.get_running_loop()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(lines), sys.stdin)
    while line := await lines.readline():
        target, _, text = line.rstrip(b"\n").partition(b" ")
        if target:
            await client.send(target, text)
    await client.close()
    arrivals.cancel()


if __name__ == "__main__":
    asyncio.run(main())
