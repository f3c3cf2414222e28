"""A client connection to the first of several addresses that accepts, retried with backoff."""

from __future__ import annotations

import asyncio
import logging
import random
from typing import Any, Optional, Sequence

from ._connection import MAX_QUEUED, Connection
from ._streams import CHUNK, PacketReader, PacketWriter, reader_options

logger = logging.getLogger("mesk.asyncio")

Address = tuple[str, int]


async def connect(addresses: Sequence[Address], *, after: Optional[Address] = None,
                  rounds: Optional[int] = None, backoff: float = 0.05,
                  max_backoff: float = 2.0, connect_timeout: Optional[float] = 5.0,
                  max_value: Optional[int] = None, max_buffered: Optional[int] = None,
                  raw_content: bool = False, chunk: int = CHUNK,
                  idle_timeout: Optional[float] = None, head_timeout: Optional[float] = None,
                  max_queued: int = MAX_QUEUED, send_timeout: Optional[float] = None,
                  **kwargs: Any) -> Connection:
    """Connects to the first of ``addresses`` ((host, port) pairs) that accepts and returns
    the Connection; kwargs go to asyncio.open_connection, the reader and send options are
    those of serve().

    The addresses are tried in turn, each for at most ``connect_timeout`` seconds; when a
    whole round fails, the next begins after ``backoff`` seconds, doubled each round up to
    ``max_backoff`` and scattered (times 0.5 to 1) so that the clients of a node that died do
    not all come back at once. ``after`` (an address of the list, such as the one a lost
    connection was to) starts the round with the address that follows it, so it is tried
    last. With ``rounds`` (None: until cancelled), ConnectionError is raised once that many
    rounds have failed, from the last failure.
    """
    if not addresses:
        raise ValueError("no address to connect to")
    order = list(addresses)
    if after is not None and after in order:
        start = order.index(after) + 1
        order = order[start:] + order[:start]
    options = reader_options(max_value, max_buffered, raw_content)
    delay = backoff
    failed = 0
    while True:
        last: Optional[BaseException] = None
        for host, port in order:
            try:
                stream_reader, stream_writer = await asyncio.wait_for(
                    asyncio.open_connection(host, port, **kwargs), connect_timeout)
            except (OSError, asyncio.TimeoutError) as error:
                logger.info("connecting to %s port %d: %s", host, port, str(error) or "timed out")
                last = error
                continue
            reader = PacketReader(stream_reader, chunk=chunk, idle_timeout=idle_timeout,
                                  head_timeout=head_timeout, **options)
            return Connection(reader, PacketWriter(stream_writer), max_queued=max_queued,
                              send_timeout=send_timeout, address=(host, port))
        failed += 1
        if rounds is not None and failed >= rounds:
            raise ConnectionError(
                f"none of {len(order)} addresses accepted in {failed} rounds") from last
        await asyncio.sleep(delay * random.uniform(0.5, 1.0))
        delay = min(delay * 2, max_backoff)
