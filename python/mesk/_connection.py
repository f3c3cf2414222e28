"""One packet connection, on either side: packets read as asked for and sends that wait while
too much is queued for the peer."""

from __future__ import annotations

import asyncio
from typing import Any, Optional

from ._streams import PacketReader, PacketWriter, Sendable, wire_bytes
from ._mesk import Packet

MAX_QUEUED = 256 * 1024
"""Default bound on the bytes queued for a peer, beyond the packet being sent."""

LINGER = 1.0
"""Seconds a closing connection is given to send what is queued before it is aborted."""


class Connection:
    """A connection's PacketReader and PacketWriter, with sends that wait (back-pressure).

    ``async for packet in connection`` (or ``read()``) reads packets as asked for, so a
    consumer that takes its time stops reading from the peer. ``send()`` waits until what is
    queued for the peer is below ``max_queued`` bytes, one send at a time, so however many
    tasks send to one peer, no more than ``max_queued`` bytes and one packet are queued for it;
    with ``send_timeout``, a peer that takes none of it for that long is aborted and the send
    raises TimeoutError. ``fault`` is the last exception a read or send on this connection
    raised, if any: the peer's doing, not the program's.
    """

    def __init__(self, reader: PacketReader, writer: PacketWriter, *,
                 max_queued: int = MAX_QUEUED, send_timeout: Optional[float] = None,
                 address: Optional[tuple[str, int]] = None) -> None:
        self.reader = reader
        self.writer = writer
        self.address = address
        """The address it was connected to (by connect()); None for a connection served."""
        self.peer: Any = writer.get_extra_info("peername")
        """The peer's socket address, as the socket gives it."""
        self.fault: Optional[BaseException] = None
        self._send_timeout = send_timeout
        self._sending = asyncio.Lock()
        self._aborted: Optional[str] = None
        writer.stream.transport.set_write_buffer_limits(high=max_queued)

    @property
    def buffered(self) -> int:
        """Bytes taken from the connection and not yet handed out as packets."""
        return self.reader.buffered

    @property
    def queued(self) -> int:
        """Bytes written and not yet taken by the transport."""
        return self.writer.stream.transport.get_write_buffer_size()

    @property
    def closing(self) -> bool:
        return self.writer.stream.is_closing()

    async def read(self) -> Optional[Packet]:
        """The next packet, or None when the peer closes between packets. Raises mesk.Error
        for malformed input, a reader limit or a stream cut inside a packet, TimeoutError past
        an idle or head timeout, ConnectionError when the connection is lost or was aborted."""
        try:
            packet = await self.reader.read()
        except Exception as error:
            if self._aborted is None:
                self.fault = error
                raise
            packet = None
        if packet is None and self._aborted is not None:
            # Aborted here: what the reader makes of the end it saw is beside the point.
            aborted = ConnectionAbortedError(self._aborted)
            self.fault = aborted
            raise aborted
        return packet

    def __aiter__(self) -> Connection:
        return self

    async def __anext__(self) -> Packet:
        packet = await self.read()
        if packet is None:
            raise StopAsyncIteration
        return packet

    async def send(self, packet: Sendable) -> None:
        """Writes a packet (built, forwarded as its bytes, or bytes) once what is queued for
        the peer is below max_queued, and waits for that. Raises ConnectionError when the
        connection is closed or lost, TimeoutError (having aborted the connection) when the
        peer takes nothing for send_timeout; mesk.Error when a builder refuses its packet."""
        data = wire_bytes(packet)
        async with self._sending:
            if self.closing:
                raise ConnectionResetError(self._aborted or "the connection is closed")
            try:
                self.writer.stream.write(data)
                await asyncio.wait_for(self.writer.drain(), self._send_timeout)
            except asyncio.TimeoutError:
                self.abort(f"the peer took nothing for {self._send_timeout:g} s")
                error = TimeoutError(self._aborted)
                self.fault = error
                raise error from None
            except ConnectionError as error:
                self.fault = error
                raise
        self.reader.touch()

    def close(self) -> None:
        """Closes once what is queued has been sent."""
        self.writer.close()

    def abort(self, reason: str = "aborted") -> None:
        """Closes at once, dropping what is queued; a read waiting on the connection raises
        ConnectionAbortedError with the reason."""
        if self._aborted is None:
            self._aborted = reason
        self.writer.stream.transport.abort()

    async def wait_closed(self) -> None:
        """Waits until the connection is closed; a connection lost on the way is closed too."""
        try:
            await self.writer.wait_closed()
        except OSError:
            pass

    async def shut(self, linger: float = LINGER) -> None:
        """Closes, gives the peer `linger` seconds to take what is queued, then aborts."""
        self.close()
        try:
            await asyncio.wait_for(self.wait_closed(), linger)
        except asyncio.TimeoutError:
            self.abort("closed with packets still queued")
            await self.wait_closed()

    def get_extra_info(self, name: str, default: Any = None) -> Any:
        return self.writer.get_extra_info(name, default)
