"""Packets over asyncio streams.

``open_connection`` and ``start_server`` wrap their asyncio namesakes: a PacketReader yields
packets as they arrive (``async for packet in reader``) and a PacketWriter sends built packets,
packets read elsewhere (forwarded byte for byte) or bytes, with back-pressure: ``send`` waits
while the transport's buffer is full, and a reader takes input from the connection only when
its consumer asks for a packet, so a slow consumer slows the peer down.
"""

from __future__ import annotations

import asyncio
from typing import Any, Awaitable, Callable, Optional, Union

from ._mesk import Packet, PacketBuilder, Reader

CHUNK = 64 * 1024
"""Bytes asked of the connection at a time."""

Sendable = Union[bytes, bytearray, memoryview, Packet, PacketBuilder]


class PacketReader:
    """Reads whole packets from an asyncio.StreamReader. Keyword arguments go to mesk.Reader
    (max_value, max_buffered, raw_content)."""

    def __init__(self, stream: asyncio.StreamReader, *, chunk: int = CHUNK, **options: Any):
        self._stream = stream
        self._reader = Reader(**options)
        self._chunk = chunk
        self._finished = False

    @property
    def stream(self) -> asyncio.StreamReader:
        return self._stream

    @property
    def buffered(self) -> int:
        """Bytes taken from the connection and not yet handed out as packets."""
        return self._reader.buffered

    async def read(self) -> Optional[Packet]:
        """The next packet, or None when the connection ends between packets. Raises
        mesk.Error for malformed input, a reader limit or a connection that ends inside a
        packet."""
        while True:
            packet = self._reader.read()
            if packet is not None or self._finished:
                return packet
            data = await self._stream.read(self._chunk)
            if data:
                self._reader.feed(data)
            else:
                self._finished = True
                self._reader.finish()

    def __aiter__(self) -> PacketReader:
        return self

    async def __anext__(self) -> Packet:
        packet = await self.read()
        if packet is None:
            raise StopAsyncIteration
        return packet


class PacketWriter:
    """Writes packets to an asyncio.StreamWriter."""

    def __init__(self, stream: asyncio.StreamWriter):
        self._stream = stream

    @property
    def stream(self) -> asyncio.StreamWriter:
        return self._stream

    def write(self, packet: Sendable) -> None:
        """Queues a packet without waiting: a PacketBuilder is built (mesk.Error if it refuses),
        a Packet read from a stream is forwarded as the bytes it came as, bytes are written as
        they are. Call drain() now and then, or use send()."""
        if isinstance(packet, PacketBuilder):
            data = packet.build()
        elif isinstance(packet, Packet):
            data = packet.data
        else:
            data = packet
        self._stream.write(data)

    async def drain(self) -> None:
        """Waits until the transport's buffer is below its high-water mark."""
        await self._stream.drain()

    async def send(self, packet: Sendable) -> None:
        """Writes a packet and waits for the transport to take it (back-pressure)."""
        self.write(packet)
        await self._stream.drain()

    def close(self) -> None:
        self._stream.close()

    async def wait_closed(self) -> None:
        await self._stream.wait_closed()

    def get_extra_info(self, name: str, default: Any = None) -> Any:
        return self._stream.get_extra_info(name, default)


async def open_connection(host: Optional[str] = None, port: Optional[int] = None, *,
                          chunk: int = CHUNK, reader_options: Optional[dict] = None,
                          **kwargs: Any) -> tuple[PacketReader, PacketWriter]:
    """Connects like asyncio.open_connection (kwargs go to it) and returns the packet reader
    and writer of the connection; reader_options go to mesk.Reader."""
    stream_reader, stream_writer = await asyncio.open_connection(host, port, **kwargs)
    return (PacketReader(stream_reader, chunk=chunk, **(reader_options or {})),
            PacketWriter(stream_writer))


Handler = Callable[[PacketReader, PacketWriter], Awaitable[None]]


async def start_server(handler: Handler, host: Optional[str] = None,
                       port: Optional[int] = None, *, chunk: int = CHUNK,
                       reader_options: Optional[dict] = None,
                       **kwargs: Any) -> asyncio.AbstractServer:
    """Serves like asyncio.start_server (kwargs go to it), calling ``handler(reader, writer)``
    with the packet reader and writer of each connection."""

    async def connected(stream_reader: asyncio.StreamReader,
                        stream_writer: asyncio.StreamWriter) -> None:
        await handler(PacketReader(stream_reader, chunk=chunk, **(reader_options or {})),
                      PacketWriter(stream_writer))

    return await asyncio.start_server(connected, host, port, **kwargs)
