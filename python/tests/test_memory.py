"""A 200 MiB stream fed in 64 KiB pieces keeps the process under 64 MiB: the readers hold only
the unfinished packet, never the stream. Each run is a process of its own, so that its peak
resident size is its own."""

import json
import subprocess
import sys

import pytest

# Generates the stream on the fly: a block of packets of many sizes (bodies and values up to
# 900 KiB, under the reader's 1 MiB value limit), repeated and cut into 64 KiB pieces that fall
# anywhere inside packets.
CHILD = r"""
import json, resource, sys
import mesk

TOTAL, PIECE = 200 << 20, 64 << 10
sizes = [0, 1, 100, 5000, 70000, 300000, 900000]
packets = []
for i, n in enumerate(sizes):
    b = mesk.PacketBuilder().routing(":", "_target", b"mesk://example/~bob")
    b.entity(":", "_nick", b"n" * (n // 3)).method("_message").body(bytes([65 + i]) * n)
    packets.append(b.build())
    packets.append(mesk.PacketBuilder().method("_data").body(b"x\n" * (n // 2))
                   .length(False).build() if n < 70000 else b"|\n")
block = b"".join(packets)
class Counting:
    items = 0
    def on_packet(self, packet):
        self.items += 1
protocol = Counting()
reader = (mesk.CallbackReader(protocol) if sys.argv[1] == "CallbackReader"
          else getattr(mesk, sys.argv[1])())
fed = count = 0
while fed < TOTAL:
    at = fed % len(block)
    piece = (block[at:] + block)[:PIECE] if at + PIECE > len(block) else block[at:at + PIECE]
    piece = piece[: TOTAL - fed]
    reader.feed(piece)
    fed += len(piece)
    if sys.argv[1] != "CallbackReader":
        for item in reader:
            count += 1
count += protocol.items
with open("/proc/self/status") as status:
    hwm = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print(json.dumps({"fed": fed, "items": count, "block": len(block), "per_block": len(packets),
                  "maxrss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                  "hwm_kib": hwm}))
"""


@pytest.mark.parametrize("reader", ["Reader", "EventReader", "CallbackReader"])
def test_200_mib_in_64_kib_pieces_stays_under_64_mib(reader):
    run = subprocess.run([sys.executable, "-c", CHILD, reader], capture_output=True, text=True,
                         timeout=60, check=True)
    result = json.loads(run.stdout)
    assert result["fed"] == 200 << 20
    whole_blocks = result["fed"] // result["block"]
    # Packets, or for events at least one per packet.
    assert result["items"] >= whole_blocks * result["per_block"]
    if reader != "EventReader":
        assert result["items"] <= (whole_blocks + 1) * result["per_block"]
    assert result["maxrss_kib"] < 64 << 10, result
    assert result["hwm_kib"] < 64 << 10, result
