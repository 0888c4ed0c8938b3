#!/usr/bin/python3
"""Checks the structure of run documents independently of the C++ model.

Usage: kvr_walk.py FILE...   exit status 0 when every file passes.

A document is a 1024-byte big-endian header followed by chunks: a four-byte
tag, a big-endian u32 body size, the body. Containers hold a u16 child count
and then their children, each a complete chunk.

A study's MPLC is the exception: its size counts only its u16 plate count and
the 10-byte head of each RQPl; every RQPl is followed by a whole embedded
plate (a 1024-byte header filled with 0xFF, its chunks, an "EOPl" chunk).
"""
import struct
import sys

HEADER = 1024
FIELDS = 72

# Kind per tag: L u32, S u16, B byte, F float, T text, C container,
# O opaque body (a special layout checked elsewhere), N no class.
KINDS = {
    "GLBL": "C", "VERS": "L", "PRER": "B", "POSR": "B", "LOGT": "T", "COMM": "T",
    "PCRV": "S", "FTRD": "B", "DRKS": "B", "UOMC": "S", "PDYE": "O", "BKGD": "O",
    "SPEC": "C", "TSMP": "L", "TPro": "O", "RFID": "L", "SPNM": "T", "SPON": "B",
    "SPRV": "B", "SPCH": "W", "CNTL": "C", "CELS": "O", "CELL": "C", "ROWN": "S",
    "COLN": "S", "HDAT": "B", "NAME": "T", "DESC": "T", "1CTL": "S", "CPLT": "C",
    "CPNM": "C", "STVL": "F", "STUM": "S", "DYCD": "L", "RAWa": "O", "DETT": "C",
    "DNAM": "T", "TASK": "T", "QANT": "F", "DUSE": "B", "CALI": "C", "RefN": "T",
    "REPr": "O", "REPn": "O", "REPd": "O", "REPt": "O", "DETL": "C", "DETX": "C",
    "DETN": "T", "DYER": "T", "DYEQ": "T", "COMT": "T", "COLR": "3",
    "DATC": "L", "DATM": "L", "OWNR": "T", "LOCS": "T", "DASB": "S", "DAEB": "S",
    "DATH": "F", "DAAB": "B", "DAAT": "B", "DAQF": "S", "RqDy": "C", "aDye": "T",
    "Conf": "F", "MDPW": "N", "MPLC": "C", "RQPl": "C", "Path": "T", "RQPD": "T",
    "EOPl": "L", "EOF ": "L", "CALR": "T", "ENDO": "T", "RQAT": "S",
}
WIDTHS = {"L": 4, "S": 2, "B": 1, "F": 4, "3": 3}


class Damaged(Exception):
    pass


def tag_text(raw):
    return raw.decode("latin-1")


def walk_chunks(data, start, end, depth, found, plate=False):
    """Walks the chunks in data[start:end]; every byte must belong to one.
    Inside an embedded plate (plate=True) the walk stops after its "EOPl"
    and gives the position after it."""
    pos = start
    count = 0
    while pos < end:
        if end - pos < 8:
            raise Damaged("offset %d: %d bytes left over, too few for a chunk header" % (pos, end - pos))
        tag = tag_text(data[pos:pos + 4])
        (size,) = struct.unpack(">I", data[pos + 4:pos + 8])
        body = pos + 8
        if size > end - body:
            raise Damaged("offset %d: chunk %r of size %d runs past its parent (ends at %d)" % (pos, tag, size, end))
        found.append((depth, pos, tag, size))
        if tag == "MPLC":
            if plate or depth != 0:
                raise Damaged("offset %d: a study's plates inside a plate or a container" % pos)
            pos = walk_study_plates(data, pos, size, end, found)
            count += 1
            continue
        if plate and tag in ("RQPl", "EOF ", "KVR2"):
            raise Damaged("offset %d: %r before the plate's 'EOPl'" % (pos, tag))
        check_body(data, tag, body, size, depth)
        pos = body + size
        count += 1
        if plate and tag == "EOPl":
            return pos
    if plate:
        raise Damaged("offset %d: an embedded plate without 'EOPl'" % end)
    return count


def check_header(data, at, fill_byte):
    if len(data) - at < HEADER:
        raise Damaged("offset %d: %d bytes, shorter than the 1024-byte header" % (at, len(data) - at))
    (rows,) = struct.unpack(">H", data[at + 20:at + 22])
    masks_end = FIELDS + 4 * rows
    if masks_end > HEADER:
        raise Damaged("offset %d: %d rows put the masks past the header" % (at + 20, rows))
    fill = data[at + masks_end:at + HEADER]
    if any(b != fill_byte for b in fill):
        bad = at + masks_end + next(i for i, b in enumerate(fill) if b != fill_byte)
        raise Damaged("offset %d: header fill is not 0x%02X" % (bad, fill_byte))


def walk_study_plates(data, at, size, end, found):
    """The MPLC at offset at: its count, then per plate an RQPl head and the
    embedded plate up to its "EOPl". Gives the position after the last."""
    (count,) = struct.unpack(">H", data[at + 8:at + 10])
    if size != 2 + 10 * count:
        raise Damaged("offset %d: MPLC of %d plates has size %d, not %d" % (at, count, size, 2 + 10 * count))
    pos = at + 10
    for _ in range(count):
        if end - pos < 10 or data[pos:pos + 4] != b"RQPl":
            raise Damaged("offset %d: MPLC plate is not an RQPl" % pos)
        (rsize,) = struct.unpack(">I", data[pos + 4:pos + 8])
        (children,) = struct.unpack(">H", data[pos + 8:pos + 10])
        if rsize != 2 or children != 0:
            raise Damaged("offset %d: RQPl of size %d with %d children" % (pos, rsize, children))
        found.append((1, pos, "RQPl", rsize))
        check_header(data, pos + 10, 0xFF)
        pos = walk_chunks(data, pos + 10 + HEADER, end, 2, found, plate=True)
    return pos


def check_body(data, tag, body, size, depth):
    kind = KINDS.get(tag, "O")
    if kind in WIDTHS and size != WIDTHS[kind]:
        raise Damaged("offset %d: %r holds %d bytes, its value takes %d" % (body - 8, tag, size, WIDTHS[kind]))
    if kind == "W" and size % 4:
        raise Damaged("offset %d: %r holds %d bytes, not whole words" % (body - 8, tag, size))
    if tag == "RAWa":
        check_raw_block(data, body, size)
    if kind == "C":
        if size < 2:
            raise Damaged("offset %d: container %r too small for its count" % (body - 8, tag))
        (declared,) = struct.unpack(">H", data[body:body + 2])
        children = []
        present = walk_chunks(data, body + 2, body + size, depth + 1, children)
        if present != declared:
            raise Damaged("offset %d: container %r declares %d children, holds %d" % (body - 8, tag, declared, present))


def check_raw_block(data, body, size):
    """Version 2, a 12-byte stamp area, N wells, then whole frames of N
    80-byte records: the size is 18 + 2N + 80N x F exactly."""
    at = body - 8
    if size < 18:
        raise Damaged("offset %d: raw data block of %d bytes is shorter than its fixed part" % (at, size))
    version, stamps = struct.unpack(">HH", data[body:body + 4])
    if version != 2 or stamps != 12:
        raise Damaged("offset %d: raw data block version %d, stamp length %d" % (at, version, stamps))
    (n,) = struct.unpack(">H", data[body + 16:body + 18])
    rest = size - 18 - 2 * n
    if rest < 0:
        raise Damaged("offset %d: %d wells do not fit the raw data block" % (at, n))
    if n == 0:
        if rest:
            raise Damaged("offset %d: frames in a raw data block of no wells" % at)
        return
    if rest % (80 * n):
        raise Damaged("offset %d: raw data block of %d wells holds %d bytes past whole frames" % (at, n, rest % (80 * n)))


def walk(data):
    if len(data) < HEADER:
        raise Damaged("offset 0: %d bytes, shorter than the 1024-byte header" % len(data))
    if data[0:4] != b"KVR2":
        raise Damaged("offset 0: magic %r is not 'KVR2'" % data[0:4])
    check_header(data, 0, 0)
    top = []
    walk_chunks(data, HEADER, len(data), 0, top)
    starts = {pos: tag for depth, pos, tag, size in top if depth == 0}
    for at, want in ((24, "TPro"), (68, "RAWa")):
        (offset,) = struct.unpack(">I", data[at:at + 4])
        if offset != 0 and starts.get(offset) != want:
            raise Damaged("offset %d: points at %d, which is not the start of a %r chunk" % (at, offset, want))
    if data[8:12] == b"RQSt":
        last = [t for t in top if t[0] == 0]
        if not last or last[-1][2] != "EOF " or last[-1][3] != 4 or data[-4:] != b"\0\0\0\0":
            raise Damaged("offset %d: a study does not end in 'EOF '" % len(data))
    return top


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    status = 0
    for name in argv[1:]:
        try:
            with open(name, "rb") as f:
                data = f.read()
            top = walk(data)
            print("%s: ok, %d chunks" % (name, len(top)))
        except Damaged as e:
            print("%s: %s" % (name, e))
            status = 1
        except OSError as e:
            print("%s: %s" % (name, e))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
