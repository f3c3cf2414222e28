"""Reads a file of MESK packets and prints one line per packet: the sender, the method, and
the body, or for a notice its message filled in from the packet's variables.

    python3 read_file.py [FILE]          # examples/chat.mesk by default

The file is fed to a mesk.Reader in pieces, as a socket would deliver it. A file that is not
a well-formed stream ends with the kind of fault on standard error and exit status 1.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path
from typing import BinaryIO, Optional

import mesk

CHAT = Path(__file__).resolve().parents[2] / "examples" / "chat.mesk"


def line_of(packet: mesk.Packet) -> str:
    def value(name: str) -> Optional[bytes]:
        found = packet.entity_value(name)
        return found if found is not None else packet.routing_value(name)

    sender = (packet.routing_value("_source") or b"-").decode(errors="replace")
    template = mesk.method_info(packet.method).template if packet.method else ""
    text = mesk.fill_template(template, value) if template else packet.body
    shown = text.decode(errors="replace").replace("\n", "\\n")
    return f"{sender}  {packet.method or '-'}  {shown}"


def show(stream: BinaryIO, piece: int = 4096) -> None:
    reader = mesk.Reader()
    while chunk := stream.read(piece):
        reader.feed(chunk)
        for packet in reader:
            print(line_of(packet))
    reader.finish()
    for packet in reader:
        print(line_of(packet))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?", type=Path, default=CHAT)
    path: Path = parser.parse_args().file
    try:
        with path.open("rb") as stream:
            show(stream)
    except mesk.TruncatedError as error:
        print(f"{path}: cut inside a packet ({error})", file=sys.stderr)
    except mesk.LimitError as error:
        print(f"{path}: more than the reader accepts ({error})", file=sys.stderr)
    except mesk.MalformedError as error:
        print(f"{path}: not a MESK stream ({error})", file=sys.stderr)
    else:
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
