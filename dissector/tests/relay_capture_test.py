#!/usr/bin/env python3
"""Captures the relay's own traffic on loopback and reads it back through the plugin.

Starts the relay on a free port and dumpcap on the loopback interface, runs the load generator
(every client registers, greets itself, then sends packets to the others through the relay),
and reads the capture with tshark and the plugin: every packet the clients send to the relay
and every packet the relay sends on must appear once as a mesk item, with no fault, cut or
undecoded data in either direction.

Exits 77 (skipped) where the machine does not allow it: no tshark or dumpcap, no permission to
capture on loopback, a capture that dropped packets, or, as root, no setpriv.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from capture_test import SKIP, Harness, missing  # noqa: E402

CLIENTS, PACKETS = 4, 250


def wait_for(path, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--relay", required=True)
    parser.add_argument("--load", required=True)
    parser.add_argument("--tshark", default="tshark")
    parser.add_argument("--dumpcap", default="dumpcap")
    parser.add_argument("--wireshark-version", default="4.0")
    args = parser.parse_args()
    args.mesk, args.text2pcap = "", "text2pcap"  # what the capture harness asks for; unused here
    if missing(args.tshark, args.dumpcap):
        return SKIP
    h = Harness(args)
    relay = capture = None
    try:
        port_file = os.path.join(h.tmp, "port")
        relay = subprocess.Popen([args.relay, "--port", "0", "--port-file", port_file],
                                 stdout=subprocess.DEVNULL)
        if not wait_for(port_file):
            print("FAIL: the relay did not start")
            return 1
        with open(port_file) as f:
            port = int(f.read())
        pcap = os.path.join(h.tmp, "relay.pcapng")
        capture = subprocess.Popen([shutil.which(args.dumpcap), "-q", "-i", "lo", "-B", "64",
                                    "-f", "tcp port %d" % port, "-w", pcap],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if not wait_for(pcap, 5.0) or capture.poll() is not None:
            capture.kill()
            print("skipped: cannot capture on loopback here: %s" % capture.communicate()[1].strip())
            capture = None
            return SKIP
        time.sleep(0.5)  # the filter is in place once the file is written; let it settle
        load = subprocess.run([args.load, "--port", str(port), "--clients", str(CLIENTS),
                               "--packets", str(PACKETS), "--body", "100", "--seed", "23"],
                              capture_output=True, text=True)
        h.check(load.returncode == 0, "the load run passes: " + load.stdout + load.stderr)
        time.sleep(0.5)
        capture.send_signal(signal.SIGINT)
        stats = capture.communicate(timeout=10)[1]
        capture = None
        dropped = [line for line in stats.splitlines() if "dropped" in line and "/0 " not in line]
        if dropped:
            print("skipped: the capture dropped packets: %s" % dropped)
            return SKIP
        os.chmod(pcap, 0o644)

        prefs = ["-o", "mesk.tcp.port:%d" % port]
        # Every packet of this traffic names its sender in _source, once: the packets of a frame
        # are its _source modifiers.
        rows = h.tshark_run("-r", pcap, *prefs, "-T", "fields", "-e", "tcp.srcport",
                            "-e", "mesk.routing.name").decode().splitlines()
        to_relay = from_relay = 0
        for row in rows:
            source, _, names = row.partition("\t")
            items = names.split(",").count("_source")
            if source == str(port):
                from_relay += items
            else:
                to_relay += items
        # Each client registers and greets itself, then sends its packets; the relay returns
        # each greeting and forwards every packet.
        sent = CLIENTS * PACKETS
        h.check(to_relay == 2 * CLIENTS + sent,
                "packets to the relay: %d, want %d" % (to_relay, 2 * CLIENTS + sent))
        h.check(from_relay == CLIENTS + sent,
                "packets from the relay: %d, want %d" % (from_relay, CLIENTS + sent))
        faults = h.tshark_run("-r", pcap, *prefs, "-Y", "mesk.fault || mesk.cut || mesk.undecoded",
                              "-T", "fields", "-e", "frame.number").decode().split()
        h.check(not faults, "frames with a fault, a cut or undecoded data: %s" % faults[:5])
    finally:
        if capture is not None:
            capture.kill()
        if relay is not None:
            relay.terminate()
            relay.wait()
        shutil.rmtree(h.tmp, ignore_errors=True)
    print("%d passed, %d failed" % (h.checks - h.failures, h.failures))
    return 1 if h.failures else 0


if __name__ == "__main__":
    sys.exit(main())
