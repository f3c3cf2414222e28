"""Relays the tests start as processes: the C++ relay example (build/debug/examples/mesk_relay,
or the program MESK_RELAY names) and the Python one (python/examples/relay_server.py), each on
a free loopback port it reports through a port file."""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path
from typing import Iterator

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build/debug/examples"
CPP_RELAY = Path(os.environ.get("MESK_RELAY", BUILD / "mesk_relay"))
LOAD = Path(os.environ.get("MESK_RELAY_LOAD", BUILD / "mesk_relay_load"))
PYTHON_RELAY = ROOT / "python/examples/relay_server.py"

needs_cpp_relay = pytest.mark.skipif(not CPP_RELAY.exists(), reason="the relay example is not built")
needs_load = pytest.mark.skipif(not LOAD.exists(), reason="the relay's load generator is not built")

KINDS = [pytest.param("cpp", marks=needs_cpp_relay), "python"]


def command(kind: str) -> list[str]:
    return [str(CPP_RELAY)] if kind == "cpp" else [sys.executable, str(PYTHON_RELAY)]


class Relay:
    def __init__(self, process: subprocess.Popen, port: int) -> None:
        self.process, self.port = process, port
        self.address = ("127.0.0.1", port)

    def kill(self) -> None:
        """Ends it at once, as a crash would (SIGKILL)."""
        self.process.kill()
        self.process.wait()


@contextmanager
def relay(kind: str, *options: str) -> Iterator[Relay]:
    """A relay of that kind ("cpp" or "python") listening on a free port, stopped at the end."""
    with tempfile.TemporaryDirectory() as directory:
        port_file = Path(directory) / "port"
        process = subprocess.Popen(command(kind) + ["--port", "0", "--port-file", str(port_file),
                                                    *options], stdout=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while not (port_file.exists() and port_file.read_text().endswith("\n")):
                if process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"the {kind} relay did not start")
                time.sleep(0.02)
            yield Relay(process, int(port_file.read_text()))
        finally:
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=10)
