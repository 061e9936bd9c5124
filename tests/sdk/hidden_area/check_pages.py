#!/usr/bin/env python3
"""Reads the page stores that the hidden-area tests on simulated drives kept
(pages.bin: 512-byte page images, page n at n * 512) with the on-drive tables
of the page and index formats, and checks the blank stores they hold:

  classic31.bin  a classic drive of 31 pages built blank as version 2
  smart64v3.bin  a smart drive of 64 pages built as version 3 with one text
                 entry in the chunk chain

Page: kind (u32 LE), then a 508-byte data area. Index page (page 0): kind 3,
data area "AHA3", 0x00, version (u8), entry count (u16 LE), entries, zeros.
Chunks: header u32 LE, type in bits 28-31 (0 active, 1 empty, 2 ini entry),
length (header included) in bits 0-27, running through the data areas of
pages 1 to N-1.
"""
import os
import struct
import sys

PAGE = 512
AREA = 508


def pages_of(path):
    data = open(path, "rb").read()
    if len(data) % PAGE:
        raise SystemExit("%s: %d bytes is not a whole number of pages" % (path, len(data)))
    return [data[i:i + PAGE] for i in range(0, len(data), PAGE)]


def kind(page):
    return struct.unpack_from("<I", page, 0)[0]


def index_header(page):
    area = page[4:]
    return area[:5], area[5], struct.unpack_from("<H", area, 6)[0], area[8:]


def chain(pages, count):
    """The chunks from page 1, offset 0 over the data areas of pages 1..count-1."""
    stream = b"".join(p[4:] for p in pages[1:count])
    stream += bytes((count - 1) * AREA - len(stream))
    chunks, at = [], 0
    while at + 4 <= len(stream):
        header = struct.unpack_from("<I", stream, at)[0]
        length = header & 0x0FFFFFFF
        if length < 4 or at + length > len(stream):
            raise AssertionError("chunk at %d has a bad length %d" % (at, length))
        chunks.append((header >> 28, length, stream[at + 4:at + length]))
        at += length
    if at != len(stream):
        raise AssertionError("the chain ends at %d of %d bytes" % (at, len(stream)))
    return chunks


def check_classic31(pages):
    assert len(pages) == 31, "31 pages written, found %d" % len(pages)
    magic, version, count, rest = index_header(pages[0])
    assert kind(pages[0]) == 3, "page 0 kind %d" % kind(pages[0])
    assert magic == b"AHA3\x00" and version == 2 and count == 0, (magic, version, count)
    assert rest == bytes(len(rest)), "index page not zero after its header"
    assert struct.unpack_from("<I", pages[1], 4)[0] == 0x10003B88, "page 1 header"
    assert kind(pages[1]) == 2 and pages[1][8:] == bytes(PAGE - 8)
    for n in range(2, 31):
        assert pages[n] == struct.pack("<I", 2) + bytes(AREA), "page %d is not a blank data page" % n
    chunks = chain(pages, 31)
    assert chunks == [(1, 15240, bytes(15236))], "one empty chunk of 30 x 508 bytes"


def check_smart64v3(pages):
    assert kind(pages[0]) == 3
    magic, version, count, rest = index_header(pages[0])
    assert magic == b"AHA3\x00" and version == 3 and count == 0, (magic, version, count)
    assert rest == bytes(len(rest))
    for n in range(1, len(pages)):
        assert kind(pages[n]) == 0, "page %d kind %d" % (n, kind(pages[n]))
    chunks = chain(pages, 64)
    types = [c[0] for c in chunks]
    assert types[0] == 2 and all(t == 1 for t in types[1:]), types
    entry = chunks[0][2]
    assert entry == b"\x02General\x00Hint\x00green\x00", entry
    assert sum(c[1] for c in chunks) == 63 * AREA


def main():
    folder = sys.argv[1]
    checks = {"classic31.bin": check_classic31, "smart64v3.bin": check_smart64v3}
    failed = False
    for name, check in checks.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print("missing: %s" % path)
            failed = True
            continue
        try:
            check(pages_of(path))
            print("ok: %s" % name)
        except AssertionError as e:
            print("FAILED: %s: %s" % (name, e))
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
