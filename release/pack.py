"""The packer: the release zip written one way only, so that for given files
there is exactly one zip, which the package check (tests/package.py) makes
again from the files it tested and compares byte for byte.

The four files, in the order of NAMES, in one folder named after the zip,
each an entry of a local header, its name and its deflated data; then the
central directory and the end record. Nothing else: no folder entry, no
data descriptor, no comment, no zip64 record; the flags 0, the method
deflate and "version needed" 2.0 in both headers; the time 1980-01-01
00:00; each file a regular file of mode 0644, made on Unix. One extra
field, in the local header alone: libarchive's "xl" (0x6C78), which gives
a reader that meets the local headers alone (bsdtar from a pipe) what the
central record says: made on Unix, of mode 0644.

CPack's package presets run it (release/pack.cmake) on the installed files:

    python3 release/pack.py ZIP FOLDER
"""
import pathlib
import struct
import sys
import zlib

NAMES = ["zelextensions.dll", "README.txt", "LICENSE.txt", "SHA256SUMS"]
NEEDED = 20  # "version needed to extract": 2.0, for deflate
MADE_BY = 3 << 8 | NEEDED  # on Unix, whose modes the external attributes hold
MODE = 0o100644
DEFLATE = 8
DATE = 1 << 5 | 1  # 1980-01-01 in MS-DOS form, the earliest a zip can hold; the time 00:00 is 0
# The "xl" field: its ID, its length, which fields follow (version made by,
# external attributes), and they.
XL = struct.pack("<HHBHI", 0x6C78, 7, 0b101, MADE_BY, MODE << 16)


def deflated(data):
    """`data` as one raw deflate stream, as zlib makes it at its best."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def record(what, *fields):
    """The fields of one record, each (what it is, its bytes), from
    (field, struct format or None for bytes as they are, value)."""
    return [(f"{what}: {name}", value if form is None else struct.pack("<" + form, value))
            for name, form, value in fields]


def fields(folder, files):
    """The zip of `files` (name: bytes, in the order of NAMES) in `folder`,
    as its fields in order: (what it is, its bytes)."""
    entries, central, at = [], [], 0
    for name, data in files.items():
        path = f"{folder}/{name}".encode()
        packed = deflated(data)
        common = [("version needed", "H", NEEDED), ("flags", "H", 0), ("method", "H", DEFLATE),
                  ("time", "H", 0), ("date", "H", DATE), ("CRC-32", "I", zlib.crc32(data)),
                  ("compressed size", "I", len(packed)), ("size", "I", len(data)), ("name's length", "H", len(path))]
        local = record(f"the local header of {name}", ("signature", "I", 0x04034B50), *common,
                       ("extra field's length", "H", len(XL)), ("name", None, path), ("extra field", None, XL))
        entries += local + [(f"the data of {name}", packed)]
        central += record(f"the central record of {name}", ("signature", "I", 0x02014B50),
                          ("version made by", "H", MADE_BY), *common, ("extra field's length", "H", 0),
                          ("comment's length", "H", 0), ("disk", "H", 0), ("internal attributes", "H", 0),
                          ("external attributes (its mode)", "I", MODE << 16), ("local header's offset", "I", at),
                          ("name", None, path))
        at += sum(len(b) for _, b in local) + len(packed)
    size = sum(len(b) for _, b in central)
    end = record("the end record", ("signature", "I", 0x06054B50), ("disk", "H", 0),
                 ("central directory's disk", "H", 0), ("entries on this disk", "H", len(files)),
                 ("entries", "H", len(files)), ("central directory's size", "I", size),
                 ("central directory's offset", "I", at), ("comment's length", "H", 0))
    return entries + central + end


def main():
    zip_path, staged = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    found = sorted(p.name for p in staged.iterdir())
    if found != sorted(NAMES):
        sys.exit(f"pack.py: {staged} holds {found}, not {NAMES}")
    files = {name: (staged / name).read_bytes() for name in NAMES}
    zip_path.write_bytes(b"".join(b for _, b in fields(zip_path.name.removesuffix(".zip"), files)))


if __name__ == "__main__":
    main()
