"""Packets over asyncio streams, both ways.

``serve(handler, host, port)`` calls ``handler(connection)`` with a Connection for each peer
and keeps serving whatever one peer does; ``connect(addresses)`` reaches the first of several
servers that accepts, retrying with backoff. A Connection reads packets as its consumer asks
for them (``async for packet in connection``), so a slow consumer slows its peer down, and
``send`` waits while too much is queued for the peer. Both take the reader's limits and
timeouts for a quiet peer or a packet slow to finish.

``open_connection`` and ``start_server`` wrap their asyncio namesakes more thinly: a
PacketReader yields packets as they arrive and a PacketWriter sends built packets, packets
read elsewhere (forwarded byte for byte) or bytes; ``send`` waits while the transport's buffer
is full.
"""

from __future__ import annotations

import asyncio
from typing import Any, Awaitable, Callable, Mapping, Optional

from ._connect import Address, connect
from ._connection import LINGER, MAX_QUEUED, Connection
from ._server import ConnectionHandler, Server, serve
from ._streams import CHUNK, PacketReader, PacketWriter, Sendable

__all__ = [
    "CHUNK",
    "LINGER",
    "MAX_QUEUED",
    "Address",
    "Connection",
    "ConnectionHandler",
    "Handler",
    "PacketReader",
    "PacketWriter",
    "Sendable",
    "Server",
    "connect",
    "open_connection",
    "serve",
    "start_server",
]


async def open_connection(host: Optional[str] = None, port: Optional[int] = None, *,
                          chunk: int = CHUNK, reader_options: Optional[Mapping[str, Any]] = None,
                          **kwargs: Any) -> tuple[PacketReader, PacketWriter]:
    """Connects like asyncio.open_connection (kwargs go to it) and returns the packet reader
    and writer of the connection; reader_options go to mesk.Reader."""
    stream_reader, stream_writer = await asyncio.open_connection(host, port, **kwargs)
    return (PacketReader(stream_reader, chunk=chunk, **(reader_options or {})),
            PacketWriter(stream_writer))


Handler = Callable[[PacketReader, PacketWriter], Awaitable[None]]


async def start_server(handler: Handler, host: Optional[str] = None,
                       port: Optional[int] = None, *, chunk: int = CHUNK,
                       reader_options: Optional[Mapping[str, Any]] = None,
                       **kwargs: Any) -> asyncio.Server:
    """Serves like asyncio.start_server (kwargs go to it), calling ``handler(reader, writer)``
    with the packet reader and writer of each connection. serve() does more for a handler."""

    async def connected(stream_reader: asyncio.StreamReader,
                        stream_writer: asyncio.StreamWriter) -> None:
        await handler(PacketReader(stream_reader, chunk=chunk, **(reader_options or {})),
                      PacketWriter(stream_writer))

    return await asyncio.start_server(connected, host, port, **kwargs)
