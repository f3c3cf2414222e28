"""A server that calls a coroutine with each connection, keeps the others going whatever one
peer does, and shuts down cleanly."""

from __future__ import annotations

import asyncio
import logging
import socket
from typing import Any, Awaitable, Callable, Optional

from ._connection import LINGER, MAX_QUEUED, Connection
from ._streams import CHUNK, PacketReader, PacketWriter, reader_options

logger = logging.getLogger("mesk.asyncio")

ConnectionHandler = Callable[[Connection], Awaitable[None]]


class Server:
    """Serves connections with ``handler(connection)``, one task each (see serve()).

    When the handler returns or raises, the connection is closed (given ``LINGER`` seconds to
    send what is queued, then aborted). An exception the peer caused (the connection's
    ``fault``: malformed input, a limit, a cut stream, a timeout, a lost connection) is
    logged on the "mesk.asyncio" logger at INFO; any other goes to the event loop's exception
    handler, as asyncio does with a callback's. Either way the server goes on.

    ``close()`` stops listening and cancels the handlers of the connections still open;
    ``wait_closed()`` waits until they have finished and their connections are closed (each
    given LINGER seconds to send what is queued).
    ``async with`` does both on the way out.
    """

    def __init__(self, handler: ConnectionHandler, *, chunk: int, options: dict[str, Any],
                 idle_timeout: Optional[float], head_timeout: Optional[float],
                 max_queued: int, send_timeout: Optional[float]) -> None:
        self._handler = handler
        self._chunk = chunk
        self._options = options
        self._idle_timeout = idle_timeout
        self._head_timeout = head_timeout
        self._max_queued = max_queued
        self._send_timeout = send_timeout
        self._server: Optional[asyncio.Server] = None
        self._tasks: dict[asyncio.Task[Any], Connection] = {}
        self._closing = False
        self._port = 0

    async def _listen(self, host: Any, port: Optional[int], **kwargs: Any) -> None:
        self._server = await asyncio.start_server(self._connected, host, port, **kwargs)
        sockets = self._server.sockets
        self._port = int(sockets[0].getsockname()[1]) if sockets else 0

    @property
    def server(self) -> asyncio.Server:
        """The asyncio server underneath."""
        assert self._server is not None
        return self._server

    @property
    def sockets(self) -> tuple[socket.socket, ...]:
        return tuple(self.server.sockets)

    @property
    def port(self) -> int:
        """The port of the first listening socket (the one chosen, when asked for port 0)."""
        return self._port

    @property
    def connections(self) -> list[Connection]:
        """The connections being served."""
        return list(self._tasks.values())

    def is_serving(self) -> bool:
        return self._server is not None and self._server.is_serving()

    def close(self) -> None:
        """Stops listening and cancels the handlers of the connections still open."""
        self._closing = True
        if self._server is not None:
            self._server.close()
        for task in self._tasks:
            task.cancel()

    async def wait_closed(self) -> None:
        """Waits until the server is closed and every handler has finished."""
        if self._server is not None:
            await self._server.wait_closed()
        while self._tasks:
            await asyncio.wait(list(self._tasks))

    async def serve_forever(self) -> None:
        """Serves until close() is called (then returns) or the call is cancelled, and closes
        as close() and wait_closed() do."""
        try:
            if not self._closing:
                await self.server.serve_forever()
        except asyncio.CancelledError:
            if not self._closing:
                raise
        finally:
            self.close()
            await self.wait_closed()

    async def __aenter__(self) -> Server:
        return self

    async def __aexit__(self, *exc_info: Any) -> None:
        self.close()
        await self.wait_closed()

    async def _connected(self, stream_reader: asyncio.StreamReader,
                         stream_writer: asyncio.StreamWriter) -> None:
        reader = PacketReader(stream_reader, chunk=self._chunk, idle_timeout=self._idle_timeout,
                              head_timeout=self._head_timeout, **self._options)
        connection = Connection(reader, PacketWriter(stream_writer),
                                max_queued=self._max_queued, send_timeout=self._send_timeout)
        task = asyncio.current_task()
        if self._closing or task is None:
            connection.abort("the server is closing")
            return
        self._tasks[task] = connection
        try:
            await self._handler(connection)
        except asyncio.CancelledError:
            if not self._closing:
                raise
        except Exception as error:
            if error is connection.fault:
                logger.info("connection from %s closed: %s", connection.peer, error)
            else:
                asyncio.get_running_loop().call_exception_handler({
                    "message": "Unhandled exception in a mesk.asyncio.serve handler",
                    "exception": error,
                    "peer": connection.peer,
                })
        finally:
            try:
                await connection.shut(LINGER)
            finally:
                del self._tasks[task]


async def serve(handler: ConnectionHandler, host: Any = None, port: Optional[int] = None, *,
                max_value: Optional[int] = None, max_buffered: Optional[int] = None,
                raw_content: bool = False, chunk: int = CHUNK,
                idle_timeout: Optional[float] = None, head_timeout: Optional[float] = None,
                max_queued: int = MAX_QUEUED, send_timeout: Optional[float] = None,
                **kwargs: Any) -> Server:
    """Listens like asyncio.start_server (kwargs go to it) and calls ``await
    handler(connection)`` with a Connection for each peer, in a task of its own.

    ``max_value``, ``max_buffered`` and ``raw_content`` go to each connection's mesk.Reader
    (its defaults where None); ``chunk`` is the most asked of a socket at a time. A peer is
    read from only as its handler asks for packets, so a slow handler stops reading from its
    peer, and what is held for it stays within the reader's limits and the stream's buffer.
    ``idle_timeout`` and ``head_timeout`` make a read raise TimeoutError when the peer keeps
    quiet (nothing received or sent) that long, or takes that long in all to finish a packet;
    ``max_queued`` and ``send_timeout`` bound what is queued for a peer (see Connection).
    """
    server = Server(handler, chunk=chunk,
                    options=reader_options(max_value, max_buffered, raw_content),
                    idle_timeout=idle_timeout, head_timeout=head_timeout,
                    max_queued=max_queued, send_timeout=send_timeout)
    await server._listen(host, port, **kwargs)
    return server
