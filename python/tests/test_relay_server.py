"""The Python relay example (python/examples/relay_server.py, on mesk.asyncio.serve) driven by
the C++ relay's load generator: every packet between its clients arrives intact and in order,
and the hostile peers (garbage, a cut packet, a huge announced value, a body dripped past the
value limit, a receiver that never reads) each get the answer the C++ relay gives."""

from __future__ import annotations

import subprocess

from relays import LOAD, needs_load, relay

LIMITS = ["--max-value", "262144", "--max-buffered", "1048576"]


@needs_load
def test_the_load_generator_and_its_hostile_peers_pass_the_python_relay():
    with relay("python", *LIMITS, "--send-timeout", "1") as server:
        run = subprocess.run(
            [str(LOAD), "--port", str(server.port), "--clients", "4", "--packets", "1000",
             "--seed", "26", "--hostile", "garbage,cut,huge,drip,sink", "--timeout", "60",
             *LIMITS], capture_output=True, text=True, timeout=120)
        assert server.process.poll() is None  # still serving
    assert run.returncode == 0, run.stdout + run.stderr
    assert "4 clients x 1000 packets: 4000 delivered, 0 faults, 0 pairs short" in run.stdout
