"""A relay on mesk.asyncio.serve, routing as the relay example does (examples/relay.hpp).

    python3 relay_server.py [--port 4404] [--port-file PATH] [--max-value BYTES]
                            [--max-buffered BYTES] [--max-queued BYTES] [--send-timeout SECONDS]
                            [--idle-timeout SECONDS] [--head-timeout SECONDS]

A packet without a _target whose _source names its sender registers the connection under
that name (one another connection holds is refused with _failure_alias_unavailable). A packet
with a _target is forwarded, as the bytes it came in, to the connection registered under that
name when its _source is the name its sender registered (else _failure); one for a name
nobody has comes back as _failure_alias_nonexistant. Malformed input, or input past the
reader's limits, is answered with _failure_malformed naming the code and offset, and the
connection closed. A receiver that takes nothing for --send-timeout seconds while packets
wait for it is disconnected; until then its senders wait (each sender's packets stay in
order, and nothing queues without bound).
"""

from __future__ import annotations

import argparse
import asyncio
import signal
from pathlib import Path
from typing import Mapping, Optional

import mesk
import mesk.asyncio as mesk_asyncio
from mesk.asyncio import Connection


class Relay:
    """The routing: who is registered under which name, and what each packet becomes."""

    def __init__(self, host: str = "localhost") -> None:
        self.host = host  # the relay's host in the uniforms it names
        self.names: dict[bytes, Connection] = {}
        self.own: dict[Connection, bytes] = {}

    async def __call__(self, connection: Connection) -> None:
        try:
            async for packet in connection:
                await self.route(connection, packet)
        except mesk.Error as error:
            offset = str(error.offset).encode()
            await self.reply(connection, "_failure_malformed",
                             {"_code": error.name.encode(), "_offset": offset},
                             f"{error.reason}, at byte {error.offset}".encode())
        finally:  # the connection closes once its handler returns
            self.forget(connection)

    async def route(self, connection: Connection, packet: mesk.Packet) -> None:
        source = packet.routing_value("_source")
        target = packet.routing_value("_target")
        if target is None:
            if source is not None:
                await self.introduce(connection, source)
            return  # for the relay itself
        own = self.own.get(connection)
        if own is None or source != own:
            await self.reply(connection, "_failure", {"_source_claimed": source or b""},
                             b"packets are forwarded only with your own name as _source"
                             if own else b"say who you are before sending packets to others")
            return
        receiver = self.names.get(target)
        if receiver is None:
            await self.reply(connection, "_failure_alias_nonexistant", {"_nick": target})
            return
        try:
            await receiver.send(packet)
        except (ConnectionError, TimeoutError):
            self.forget(receiver)  # gone, or dropped for taking nothing: the packet is lost

    async def introduce(self, connection: Connection, name: bytes) -> None:
        holder = self.names.get(name)
        if holder is not None and holder is not connection:
            uniform = f"mesk://{self.host}/~{name.decode(errors='replace')}".encode()
            await self.reply(connection, "_failure_alias_unavailable",
                             {"_nick": name, "_uniform": uniform})
            return
        self.forget(connection)
        self.names[name] = connection
        self.own[connection] = name

    def forget(self, connection: Connection) -> None:
        name = self.own.pop(connection, None)
        if name is not None and self.names.get(name) is connection:
            del self.names[name]

    async def reply(self, connection: Connection, method: str, values: Mapping[str, bytes],
                    body: Optional[bytes] = None) -> None:
        """Sends `connection` a packet addressed to its name, with the entity values given and
        `body`, or else the method's template filled with those values."""
        packet = mesk.PacketBuilder()
        own = self.own.get(connection)
        if own is not None:
            packet.routing(":", "_target", own)
        for name, value in values.items():
            packet.entity(":", name, value)
        if body is None:
            body = mesk.fill_template(mesk.method_info(method).template, values)
        try:
            await connection.send(packet.method(method).body(body))
        except (ConnectionError, TimeoutError):
            pass  # the connection is going anyway


async def main() -> None:
    parser = argparse.ArgumentParser(description=(__doc__ or "").splitlines()[0])
    parser.add_argument("--port", type=int, default=4404, help="on 127.0.0.1; 0 takes any")
    parser.add_argument("--port-file", type=Path, help="write the port there once listening")
    parser.add_argument("--max-value", type=int, help="longest value or body a packet may hold")
    parser.add_argument("--max-buffered", type=int, help="most held for an unfinished packet")
    parser.add_argument("--max-queued", type=int, default=mesk_asyncio.MAX_QUEUED,
                        help="bytes queued for a receiver before its senders wait")
    parser.add_argument("--send-timeout", type=float, default=5.0,
                        help="disconnect a receiver that takes nothing for that long")
    parser.add_argument("--idle-timeout", type=float, default=300.0,
                        help="close a connection with nothing received or sent that long")
    parser.add_argument("--head-timeout", type=float, default=60.0,
                        help="close a connection that takes that long over one packet")
    args = parser.parse_args()

    server = await mesk_asyncio.serve(
        Relay(), "127.0.0.1", args.port, max_value=args.max_value,
        max_buffered=args.max_buffered, max_queued=args.max_queued,
        send_timeout=args.send_timeout or None, idle_timeout=args.idle_timeout or None,
        head_timeout=args.head_timeout or None)
    print(f"relay_server: listening on 127.0.0.1 port {server.port}", flush=True)
    if args.port_file:
        args.port_file.write_text(f"{server.port}\n")
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(sig, server.close)
    await server.serve_forever()  # until a signal closes it


if __name__ == "__main__":
    asyncio.run(main())
