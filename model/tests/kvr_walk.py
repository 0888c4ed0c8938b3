#!/usr/bin/python3
"""Checks the structure of run documents independently of the C++ model.

Usage: kvr_walk.py FILE...   exit status 0 when every file passes.

A document is a 1024-byte big-endian header followed by chunks: a four-byte
tag, a big-endian u32 body size, the body. Containers hold a u16 child count
and then their children, each a complete chunk.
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


def walk_chunks(data, start, end, depth, found):
    """Walks the chunks in data[start:end]; every byte must belong to one."""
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
        check_body(data, tag, body, size, depth)
        pos = body + size
        count += 1
    return count


def check_body(data, tag, body, size, depth):
    kind = KINDS.get(tag, "O")
    if kind in WIDTHS and size != WIDTHS[kind]:
        raise Damaged("offset %d: %r holds %d bytes, its value takes %d" % (body - 8, tag, size, WIDTHS[kind]))
    if kind == "W" and size % 4:
        raise Damaged("offset %d: %r holds %d bytes, not whole words" % (body - 8, tag, size))
    if tag == "RAWa":
        check_raw_block(data, body, size)
    if tag in CALIBRATION_TABLES:
        check_calibration_table(data, tag, body, size)
    if kind == "C":
        if size < 2:
            raise Damaged("offset %d: container %r too small for its count" % (body - 8, tag))
        (declared,) = struct.unpack(">H", data[body:body + 2])
        children = []
        present = walk_chunks(data, body + 2, body + size, depth + 1, children)
        if present != declared:
            raise Damaged("offset %d: container %r declares %d children, holds %d" % (body - 8, tag, declared, present))
        if tag == "CALI":
            check_calibration(children, depth + 1, body - 8)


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


# ---- calibration: CALI holds at most one PDYE and one BKGD; each is a
# 72-byte fixed part (u16 entry count E at 8) and E entries that fill the
# rest of the body exactly.
CALIBRATION_TABLES = {"PDYE", "BKGD"}


def check_calibration(children, depth, at):
    tags = [tag for d, pos, tag, size in children if d == depth]
    for tag in tags:
        if tag not in CALIBRATION_TABLES:
            raise Damaged("offset %d: CALI holds a %r chunk" % (at, tag))
        if tags.count(tag) > 1:
            raise Damaged("offset %d: CALI holds %d %r chunks" % (at, tags.count(tag), tag))


def check_calibration_table(data, tag, body, size):
    at = body - 8
    if size < 72:
        raise Damaged("offset %d: %r of %d bytes is shorter than its fixed part" % (at, tag, size))
    (count,) = struct.unpack(">H", data[body + 8:body + 10])
    end = body + size
    pos = body + 72
    # Pure dye entry: u16 x 3, 2 bytes, name, 3 x u16 colour, n, 4n values.
    # Background entry: u16 x 4, name, n, 4n values.
    head, tail = (8, 6) if tag == "PDYE" else (8, 0)
    for entry in range(count):
        if end - pos < head + 1:
            raise Damaged("offset %d: %r entry %d runs past the chunk" % (pos, tag, entry))
        length = data[pos + head]
        pos += head + 1 + length + tail
        if end - pos < 1:
            raise Damaged("offset %d: %r entry %d runs past the chunk" % (pos, tag, entry))
        values = data[pos]
        pos += 1 + 4 * values
        if pos > end:
            raise Damaged("offset %d: %r entry %d values run past the chunk" % (pos, tag, entry))
    if pos != end:
        raise Damaged("offset %d: %r holds %d bytes past its %d entries" % (pos, tag, end - pos, count))


def walk(data):
    if len(data) < HEADER:
        raise Damaged("offset 0: %d bytes, shorter than the 1024-byte header" % len(data))
    if data[0:4] != b"KVR2":
        raise Damaged("offset 0: magic %r is not 'KVR2'" % data[0:4])
    (rows,) = struct.unpack(">H", data[20:22])
    masks_end = FIELDS + 4 * rows
    if masks_end > HEADER:
        raise Damaged("offset 20: %d rows put the masks past the header" % rows)
    fill = data[masks_end:HEADER]
    if any(b != 0 for b in fill):
        bad = masks_end + next(i for i, b in enumerate(fill) if b != 0)
        raise Damaged("offset %d: header fill is not zero" % bad)
    top = []
    walk_chunks(data, HEADER, len(data), 0, top)
    starts = {pos: tag for depth, pos, tag, size in top if depth == 0}
    for at, want in ((24, "TPro"), (68, "RAWa")):
        (offset,) = struct.unpack(">I", data[at:at + 4])
        if offset != 0 and starts.get(offset) != want:
            raise Damaged("offset %d: points at %d, which is not the start of a %r chunk" % (at, offset, want))
    if data[8:12] == b"RQSt":
        last = [t for t in top if t[0] == 0]
        if not last or last[-1][2] != "EOF " or data[-4:] != b"\0\0\0\0":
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
