"""Whole packets read from an asyncio.StreamReader and written to an asyncio.StreamWriter."""

from __future__ import annotations

import asyncio
from typing import Any, Optional, Union

from ._mesk import Packet, PacketBuilder, Reader

CHUNK = 64 * 1024
"""Bytes asked of the connection at a time."""

Sendable = Union[bytes, bytearray, memoryview, Packet, PacketBuilder]


def reader_options(max_value: Optional[int], max_buffered: Optional[int],
                   raw_content: bool) -> dict[str, Any]:
    """The mesk.Reader keywords given, leaving the reader's own defaults for the others."""
    options: dict[str, Any] = {"raw_content": raw_content}
    if max_value is not None:
        options["max_value"] = max_value
    if max_buffered is not None:
        options["max_buffered"] = max_buffered
    return options


class PacketReader:
    """Reads whole packets from an asyncio.StreamReader. Keyword arguments go to mesk.Reader
    (max_value, max_buffered, raw_content).

    With ``idle_timeout`` (seconds), ``read()`` raises TimeoutError once it has waited that
    long for input with nothing received, and nothing sent either (a sender calls
    ``touch()``). With ``head_timeout``, it raises TimeoutError once it has waited that long
    in all for the rest of an unfinished packet. Only time spent waiting for the peer counts:
    a consumer that takes its time is never held against the peer.
    """

    def __init__(self, stream: asyncio.StreamReader, *, chunk: int = CHUNK,
                 idle_timeout: Optional[float] = None, head_timeout: Optional[float] = None,
                 **options: Any) -> None:
        self._stream = stream
        self._reader = Reader(**options)
        self._chunk = chunk
        self._finished = False
        self._idle_timeout = idle_timeout
        self._head_timeout = head_timeout
        self._head_waited = 0.0  # time spent waiting for the bytes of the unfinished packet
        self._touched = float("-inf")  # loop time of the last touch()

    @property
    def stream(self) -> asyncio.StreamReader:
        return self._stream

    @property
    def buffered(self) -> int:
        """Bytes taken from the connection and not yet handed out as packets."""
        return self._reader.buffered

    def touch(self) -> None:
        """Counts as activity for the idle timeout, as input does: Connection.send calls it
        once a packet has gone, so a peer that only receives is not idle."""
        self._touched = asyncio.get_running_loop().time()

    async def read(self) -> Optional[Packet]:
        """The next packet, or None when the connection ends between packets. Raises
        mesk.Error for malformed input, a reader limit or a connection that ends inside a
        packet, and TimeoutError past a timeout."""
        while True:
            packet = self._reader.read()
            if packet is not None:
                self._head_waited = 0.0
                return packet
            if self._finished:
                return None
            data = await self._receive()
            if data:
                self._reader.feed(data)
            else:
                self._finished = True
                self._reader.finish()

    async def _receive(self) -> bytes:
        if self._idle_timeout is None and self._head_timeout is None:
            return await self._stream.read(self._chunk)
        loop = asyncio.get_running_loop()
        quiet_since = loop.time()
        while True:
            started = loop.time()
            in_packet = not self._reader.idle
            wait = float("inf")
            if self._idle_timeout is not None:
                wait = max(quiet_since, self._touched) + self._idle_timeout - started
            if in_packet and self._head_timeout is not None:
                wait = min(wait, self._head_timeout - self._head_waited)
            try:
                data: Optional[bytes] = await asyncio.wait_for(
                    self._stream.read(self._chunk), None if wait == float("inf") else max(wait, 0.0))
            except asyncio.TimeoutError:
                data = None
            now = loop.time()
            if in_packet:
                self._head_waited += now - started
            if data is not None:
                return data
            if (in_packet and self._head_timeout is not None
                    and self._head_waited >= self._head_timeout):
                raise TimeoutError(f"a packet unfinished after {self._head_timeout:g} s")
            if (self._idle_timeout is not None
                    and now >= max(quiet_since, self._touched) + self._idle_timeout):
                raise TimeoutError(f"nothing received or sent for {self._idle_timeout:g} s")
            # Something was sent meanwhile: the connection is not idle yet.

    def __aiter__(self) -> PacketReader:
        return self

    async def __anext__(self) -> Packet:
        packet = await self.read()
        if packet is None:
            raise StopAsyncIteration
        return packet


class PacketWriter:
    """Writes packets to an asyncio.StreamWriter."""

    def __init__(self, stream: asyncio.StreamWriter) -> None:
        self._stream = stream

    @property
    def stream(self) -> asyncio.StreamWriter:
        return self._stream

    def write(self, packet: Sendable) -> None:
        """Queues a packet without waiting: a PacketBuilder is built (mesk.Error if it refuses),
        a Packet read from a stream is forwarded as the bytes it came as, bytes are written as
        they are. Call drain() now and then, or use send()."""
        self._stream.write(wire_bytes(packet))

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


def wire_bytes(packet: Sendable) -> Union[bytes, bytearray, memoryview]:
    """The bytes a packet is sent as: a builder's output, a packet's own bytes, bytes as given."""
    if isinstance(packet, PacketBuilder):
        return packet.build()
    if isinstance(packet, Packet):
        return packet.data
    return packet
