#!/usr/bin/env python3
"""Reads captures of the sample streams back through the plugin and compares with mesk decode.

Each case writes a conversation with text2pcap (one stream from the client, another from the
server, cut into segments of 1, 7 and 1,460 bytes and interleaved), reads it with tshark
(-T pdml and -T fields) with the plugin in a private personal plugin folder, and demands that
every packet `mesk decode --json` reads from a direction appears once, in order, with the same
modifiers, method, body and filled text; a malformed stream gives the library's code name,
reason and offset as expert info and the rest of its direction as undecoded data; a stream
cut inside a packet (its last segment carrying FIN) gives the cut-packet expert info.

Exits 77 (skipped) when tshark, text2pcap or, as root, setpriv is missing: Wireshark loads no
personal plugins for root, so as root tshark runs as the unprivileged user 65534.
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
CLIENT_PORT, SERVER_PORT = 40000, 4404
SEGMENTS = (1, 7, 1460)


def json_bytes(text):
    """The bytes of a mesk decode JSON string: a byte that is not UTF-8 comes as U+10FF00 + byte."""
    out = bytearray()
    for ch in text:
        code = ord(ch)
        if code >= 0x10FF00:
            out.append(code - 0x10FF00)
        else:
            out += ch.encode("utf-8")
    return bytes(out)


class Harness:
    def __init__(self, args):
        self.args = args
        self.tshark = shutil.which(args.tshark)
        self.text2pcap = shutil.which(args.text2pcap)
        self.tmp = tempfile.mkdtemp(prefix="mesk-dissector-")
        os.chmod(self.tmp, 0o755)
        home = os.path.join(self.tmp, "home")
        plugins = os.path.join(home, ".local/lib/wireshark/plugins", args.wireshark_version, "epan")
        os.makedirs(plugins)
        shutil.copy(args.plugin, plugins)
        for root, dirs, files in os.walk(self.tmp):
            for name in dirs + files:
                os.chmod(os.path.join(root, name), 0o755)
        self.env = dict(os.environ, HOME=home)
        self.env.pop("WIRESHARK_CONFIG_DIR", None)
        self.prefix = []
        if os.geteuid() == 0:
            self.prefix = [shutil.which("setpriv"), "--reuid=65534", "--regid=65534",
                           "--clear-groups"]
        self.failures = 0
        self.checks = 0

    def check(self, ok, what):
        self.checks += 1
        if not ok:
            self.failures += 1
            print("FAIL: " + what)

    def decode(self, data):
        """The packets mesk decode reads from `data`, and its error (offset, name, reason)."""
        path = os.path.join(self.tmp, "stream.mesk")
        with open(path, "wb") as f:
            f.write(data)
        run = subprocess.run([self.args.mesk, "decode", "--json", path], capture_output=True,
                             text=True)
        packets = []
        for line in run.stdout.splitlines():
            p = json.loads(line)
            packets.append({
                "routing": [(r["oper"], r["name"], json_bytes(r["value"])) for r in p.get("routing", [])],
                # A list or dictionary value comes expanded, without its bytes: only its name
                # and glyph are compared.
                "entity": [(e["oper"], e["name"], json_bytes(e["value"]) if "value" in e else None)
                           for e in p.get("entity", [])],
                "method": p.get("method", ""),
                "body": json_bytes(p.get("body", "")),
                "text": p.get("text"),
                "offset": p["offset"],
                "end": p["end"],
            })
        error = None
        found = re.search(r"at byte (\d+) \(line \d+, column \d+\): (MESK_\w+): (.*)", run.stderr)
        if found:
            error = (int(found.group(1)), found.group(2), found.group(3).strip())
        return packets, error

    def capture(self, name, client, server, segment, fin=False, port=SERVER_PORT):
        """A pcap of the conversation: the streams in segments, client and server alternating."""
        chunks = []
        cs = [client[i:i + segment] for i in range(0, len(client), segment)]
        ss = [server[i:i + segment] for i in range(0, len(server), segment)]
        for i in range(max(len(cs), len(ss))):
            if i < len(cs):
                chunks.append(("I", cs[i]))
            if i < len(ss):
                chunks.append(("O", ss[i]))
        text = os.path.join(self.tmp, name + ".txt")
        with open(text, "w") as f:
            for mark, chunk in chunks:
                f.write(mark + "\n")
                for j in range(0, len(chunk), 16):
                    f.write("%06x %s\n" % (j, " ".join("%02x" % b for b in chunk[j:j + 16])))
        pcap = os.path.join(self.tmp, name + ".pcap")
        subprocess.run([self.text2pcap, "-q", "-F", "pcap", "-D", "-T", "%d,%d" % (CLIENT_PORT, port),
                        "-4", "10.1.0.1,10.1.0.2", text, pcap], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if fin:
            last = max(i for i, (mark, _) in enumerate(chunks) if mark == "I")
            set_fin(pcap, last)
        os.chmod(pcap, 0o644)
        return pcap

    def tshark_run(self, *args):
        run = subprocess.run(self.prefix + [self.tshark, "-n", "-o", "tcp.desegment_tcp_streams:TRUE"]
                             + list(args), capture_output=True, env=self.env)
        if run.returncode != 0:
            sys.stderr.write(run.stderr.decode(errors="replace"))
            raise SystemExit("tshark failed: %r" % (args,))
        return run.stdout

    def pdml(self, pcap):
        """Per source port, the mesk items of the capture in order, as dictionaries."""
        root = ET.fromstring(self.tshark_run("-r", pcap, "-T", "pdml"))
        items = {CLIENT_PORT: [], SERVER_PORT: []}
        for packet in root.iter("packet"):
            port = None
            for field in packet.iter("field"):
                if field.get("name") == "tcp.srcport":
                    port = int(field.get("show"))
            for proto in packet.findall("proto"):
                if proto.get("name") == "mesk":
                    items[port].append(read_item(proto))
        return items


def field_bytes(field):
    return bytes.fromhex(field.get("value", ""))


def read_item(proto):
    item = {"routing": [], "entity": [], "method": "", "body": b"", "text": None,
            "experts": [], "undecoded": b"", "frame_items": 0}
    for field in proto.iter("field"):
        name = field.get("name")
        if name in ("mesk.routing", "mesk.entity"):
            parts = {}
            for child in field.findall("field"):
                parts[child.get("name").rsplit(".", 1)[1]] = field_bytes(child)
            item[name[5:]].append((parts["glyph"].decode(), parts["name"].decode(), parts["value"]))
        elif name == "mesk.method":
            item["method"] = field_bytes(field).decode()
        elif name == "mesk.body":
            item["body"] = field_bytes(field)
        elif name == "mesk.text":
            item["text"] = field.get("show")
        elif name == "mesk.undecoded":
            item["undecoded"] += field_bytes(field)
        elif name == "_ws.expert.message":
            item["experts"].append(field.get("show"))
        elif name in ("mesk.fault", "mesk.cut"):
            item["experts"].append(name)
    return item


def is_packet(item):
    return not item["experts"] and not item["undecoded"]


def comparable(packet):
    return {k: packet[k] for k in ("routing", "entity", "method", "body", "text")}


def set_fin(pcap, index):
    """Sets FIN on record `index` of the pcap (Ethernet, IPv4 without options, TCP)."""
    with open(pcap, "r+b") as f:
        data = bytearray(f.read())
        at = 24
        for _ in range(index):
            at += 16 + struct.unpack_from("<I", data, at + 8)[0]
        data[at + 16 + 14 + 20 + 13] |= 0x01
        f.seek(0)
        f.write(data)


def check_direction(h, label, items, packets):
    got = [comparable(i) for i in items if is_packet(i)]
    want = [comparable(p) for p in packets]
    for g, w in zip(got, want):
        if len(g["entity"]) == len(w["entity"]):
            g["entity"] = [e if we[2] is not None else e[:2] + (None,)
                           for e, we in zip(g["entity"], w["entity"])]
    h.check(got == want, "%s: the packets differ from mesk decode's\n  got  %r\n  want %r"
            % (label, got[:3], want[:3]))


def missing(*tools):
    """Whether a tool the test needs is missing here (said on the way), setpriv among them as root."""
    for tool in tools:
        if shutil.which(tool) is None:
            print("skipped: %s not found" % tool)
            return True
    if os.geteuid() == 0 and shutil.which("setpriv") is None:
        print("skipped: running as root without setpriv")
        return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--mesk", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--tshark", default="tshark")
    parser.add_argument("--text2pcap", default="text2pcap")
    parser.add_argument("--wireshark-version", default="4.0")
    args = parser.parse_args()
    if missing(args.tshark, args.text2pcap):
        return SKIP
    h = Harness(args)
    try:
        run_cases(h)
    finally:
        shutil.rmtree(h.tmp, ignore_errors=True)
    print("%d passed, %d failed" % (h.checks - h.failures, h.failures))
    return 1 if h.failures else 0


def sample(args, name):
    with open(os.path.join(args.examples, name), "rb") as f:
        return f.read()


def run_cases(h):
    chat, values, malformed = (sample(h.args, n) for n in
                               ("chat.mesk", "values.mesk", "malformed.mesk"))
    client, server = chat + values + chat, values + chat
    client_packets, _ = h.decode(client)
    server_packets, _ = h.decode(server)
    bad_packets, bad_error = h.decode(malformed)
    h.check(bad_error is not None, "mesk decode reports no error for malformed.mesk")
    # Cuts where the parser cannot tell how many bytes are missing: TCP hands the last
    # segment (FIN) over, and the plugin notes the cut packet. Under a content length the
    # plugin asks TCP for the exact count, and TCP keeps a cut packet's bytes to itself.
    noted_cuts = (client_packets[2]["offset"] + 50,  # in the routing header
                  client_packets[4]["offset"] + 120)  # in a body without a content length
    silent_cut = client_packets[5]["end"] - 20  # in a body under a content length
    check_ports(h, chat)
    for segment in SEGMENTS:
        label = "segments of %d" % segment
        pcap = h.capture("good-%d" % segment, client, server, segment)
        items = h.pdml(pcap)
        check_direction(h, label + ", client", items[CLIENT_PORT], client_packets)
        check_direction(h, label + ", server", items[SERVER_PORT], server_packets)
        check_fields(h, label, pcap, client_packets, server_packets)

        pcap = h.capture("bad-%d" % segment, malformed, chat, segment)
        items = h.pdml(pcap)
        check_direction(h, label + ", malformed client", items[CLIENT_PORT], bad_packets)
        check_direction(h, label + ", server beside a malformed client", items[SERVER_PORT],
                        h.decode(chat)[0])
        if bad_error:
            check_fault(h, label, items[CLIENT_PORT], malformed, bad_packets, bad_error)

        for at in noted_cuts + (silent_cut,):
            pcap = h.capture("cut-%d-%d" % (segment, at), client[:at], server, segment, fin=True)
            items = h.pdml(pcap)
            check_direction(h, "%s, client cut at %d" % (label, at), items[CLIENT_PORT],
                            h.decode(client[:at])[0])
            cuts = [i for i in items[CLIENT_PORT] if "mesk.cut" in i["experts"]]
            want = 1 if at in noted_cuts or segment == 1460 else 0
            h.check(len(cuts) == want, "%s: a stream cut at %d gives %d cut-packet notes, not %d"
                    % (label, at, len(cuts), want))
            check_direction(h, label + ", server beside a cut client", items[SERVER_PORT],
                            server_packets)


def check_ports(h, chat):
    """Another port: read as MESK only through the port preference, Decode As or the heuristic."""
    pcap = h.capture("other-port", chat, b"", 1460, port=5555)
    for options, read in (
            ([], False),
            (["--enable-heuristic", "mesk_tcp"], True),
            (["-o", "mesk.tcp.port:5555"], True),
            (["-d", "tcp.port==5555,mesk"], True)):
        frames = h.tshark_run(*options, "-r", pcap, "-Y", "mesk", "-T", "fields",
                              "-e", "frame.number").decode().split()
        h.check(bool(frames) == read, "port 5555 with %r: read as MESK %s"
                % (options, "in frames %r" % frames if frames else "nowhere"))
    # Text that does not start with a modifier line is not taken by the heuristic.
    pcap = h.capture("not-mesk", b"GET / HTTP/1.0\n|\n\n", b"", 1460, port=5555)
    frames = h.tshark_run("--enable-heuristic", "mesk_tcp", "-r", pcap, "-Y", "mesk").split()
    h.check(not frames, "the heuristic takes a stream that is not MESK")


def check_fault(h, label, items, stream, packets, error):
    at, name, reason = error
    start = packets[-1]["end"] if packets else 0
    faults = [i for i in items if "mesk.fault" in i["experts"]]
    h.check(len(faults) == 1, "%s: %d faults noted, not 1" % (label, len(faults)))
    if not faults:
        return
    messages = " | ".join(faults[0]["experts"])
    want = "%s: %s, at byte %d of the packet" % (name, reason, at - start)
    h.check(want in messages, "%s: fault note %r lacks %r" % (label, messages, want))
    undecoded = b"".join(i["undecoded"] for i in items)
    h.check(undecoded == stream[at:], "%s: undecoded data %r is not the stream from byte %d"
            % (label, undecoded[:40], at))


def check_fields(h, label, pcap, client_packets, server_packets):
    """-T fields: the methods per direction, the Info column and the README's filters."""
    out = h.tshark_run("-r", pcap, "-Y", "mesk", "-T", "fields", "-E", "occurrence=a",
                       "-E", "separator=|", "-e", "tcp.srcport",
                       "-e", "mesk.method", "-e", "_ws.col.Info").decode()
    methods = {CLIENT_PORT: [], SERVER_PORT: []}
    infos = {CLIENT_PORT: "", SERVER_PORT: ""}
    for line in out.splitlines():
        port, method, info = line.split("|", 2)
        methods[int(port)] += [m for m in method.split(",") if m]
        infos[int(port)] += info + ", "
    for port, packets in ((CLIENT_PORT, client_packets), (SERVER_PORT, server_packets)):
        want = [p["method"] for p in packets if p["method"]]
        h.check(methods[port] == want, "%s: -T fields methods %r, want %r"
                % (label, methods[port][:4], want[:4]))
        for p in packets:
            target = [r[2] for r in p["routing"] if r[1] == "_target"]
            if target:
                info = "%s to %s" % (p["method"] or "(no method)", target[0].decode())
                h.check(info in infos[port], "%s: Info lacks %r" % (label, info))
    # The README's filter examples match exactly the frames holding such a packet.
    out = h.tshark_run("-r", pcap, "-Y", "mesk", "-T", "fields", "-E", "occurrence=a",
                       "-E", "separator=|", "-e", "frame.number",
                       "-e", "mesk.method", "-e", "mesk.routing.name").decode()
    rows = [line.split("|") for line in out.splitlines()]
    for display_filter, holds in (
            ('mesk.method == "_message"', lambda r: "_message" in r[1].split(",")),
            ('mesk.routing.name == "_target"', lambda r: "_target" in r[2].split(","))):
        want = [r[0] for r in rows if holds(r)]
        got = h.tshark_run("-r", pcap, "-Y", display_filter, "-T", "fields",
                           "-e", "frame.number").decode().split()
        h.check(want and got == want, "%s: filter %s matches frames %r, want %r"
                % (label, display_filter, got[:5], want[:5]))


if __name__ == "__main__":
    sys.exit(main())
