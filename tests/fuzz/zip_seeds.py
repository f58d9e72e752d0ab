#!/usr/bin/env python3
"""Writes the hostile seeds of corpus-zip: small archives for the unpacker's
size and depth checks. Run from anywhere: python3 tests/fuzz/zip_seeds.py"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus-zip")


def deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def archive(entries, second_sizes=None, alias=None):
    """entries: (name, data, declared size or None, unix mode). With
    second_sizes, a second central directory and end record follow the
    first, declaring every entry that many bytes."""
    out = bytearray()
    central = []
    for name, data, declared, mode in entries:
        raw = name.encode("utf-8")
        packed = deflate(data) if data else b""
        method = 8 if data else 0
        crc = zlib.crc32(data) & 0xFFFFFFFF
        size = len(data) if declared is None else declared
        central.append((raw, method, crc, len(packed), size, len(out), mode))
        if alias is not None and name == alias[0]:
            # A second name for the same local header and data.
            central.append((alias[1].encode("utf-8"), method, crc, len(packed), size, len(out), mode))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, len(packed), size, len(raw), 0)
        out += raw + packed

    def directory(sizes):
        block = bytearray()
        for raw, method, crc, packed, size, offset, mode in central:
            size = size if sizes is None else sizes
            block += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 20, 0, method, 0, 0, crc, packed,
                                 size, len(raw), 0, 0, 0, 0, mode << 16, offset) + raw
        return block

    for sizes in ([None, second_sizes] if second_sizes is not None else [None]):
        start = len(out)
        block = directory(sizes)
        out += block + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(central), len(central), len(block), start, 0)
    return bytes(out)


FILE, FOLDER = 0o100644, 0o40755
app = [("Payload/", b"", None, FOLDER), ("Payload/A.app/", b"", None, FOLDER), ("Payload/A.app/A", b"binary", None, 0o100755)]
seeds = {
    # The last directory declares one-byte entries; the first the true sizes.
    "two-directories.zip": archive(app + [("Payload/A.app/big", b"\0" * 65536, None, FILE)], second_sizes=1),
    # One directory, one entry holding far more than it declares.
    "lying-size.zip": archive(app + [("Payload/A.app/big", b"z" * 65536, 100, FILE)]),
    # Two names for one entry's data.
    "shared-data.zip": archive(app + [("Payload/A.app/big", b"z" * 65536, None, FILE)],
                               alias=("Payload/A.app/big", "Payload/A.app/big2")),
    # Past the depth limit, and right at it.
    "too-deep.zip": archive(app + [("Payload/A.app/" + "d/" * 80 + "f", b"x", None, FILE)]),
    "deepest.zip": archive(app + [("Payload/A.app/" + "d/" * 64 + "f", b"x", None, FILE)]),
    # A name longer than any path.
    "long-name.zip": archive(app + [("Payload/A.app/" + "n" * 5000, b"x", None, FILE)]),
    # Names that differ only in letter case, and modes that lock the owner out.
    "case-and-modes.zip": archive(app + [("Payload/A.app/Info.plist", b"a", None, FILE),
                                         ("Payload/A.app/INFO.PLIST", b"b", None, FILE),
                                         ("Payload/A.app/Closed/", b"", None, 0o40000),
                                         ("Payload/A.app/Closed/f", b"c", None, 0o100000)]),
}
for name, data in seeds.items():
    with open(os.path.join(HERE, name), "wb") as file:
        file.write(data)
    print(name, len(data))
