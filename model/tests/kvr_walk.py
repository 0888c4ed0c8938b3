#!/usr/bin/python3
"""Checks the structure of run documents independently of the C++ model.

Usage: kvr_walk.py [--tpro] FILE...   exit status 0 when every file passes.
With --tpro, the thermal program of each file is listed as a profile.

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
    "SPRV": "B", "SPCH": "W", "CNTL": "C", "CELS": "C", "CELL": "E", "ROWN": "S",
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

# What the plate setup, detector and global containers may hold.
CHILDREN = {
    "CELS": {"CELL"},
    "CELL": {"NAME", "DESC", "DETT"},
    "DETT": {"DNAM", "TASK", "QANT", "DUSE"},
    "DETL": {"DETX"},
    "DETX": {"DETN", "DYER", "DYEQ", "DESC", "COMT", "COLR", "DATC", "DATM", "OWNR", "LOCS",
             "DASB", "DAEB", "DATH", "DAAB", "DAAT", "DAQF"},
    "RqDy": {"aDye"},
    "GLBL": {"VERS", "COMM", "PCRV", "RefN", "UOMC", "FTRD", "DRKS", "PRER", "POSR", "LOGT"},
}
# A CELL's body starts with its child count, row, column and flag byte.
CELL_HEAD = 7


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
    if tag in CALIBRATION_TABLES:
        check_calibration_table(data, tag, body, size)
    if tag == "TPro" and size == PROGRAM_SIZE:
        decode_program(data[body:body + size], body - 8)
    if kind in ("C", "E"):
        head = CELL_HEAD if kind == "E" else 2
        if size < head:
            raise Damaged("offset %d: container %r too small for its count" % (body - 8, tag))
        (declared,) = struct.unpack(">H", data[body:body + 2])
        children = []
        present = walk_chunks(data, body + head, body + size, depth + 1, children)
        if present != declared:
            raise Damaged("offset %d: container %r declares %d children, holds %d" % (body - 8, tag, declared, present))
        if tag == "CALI":
            check_calibration(children, depth + 1, body - 8)
        allowed = CHILDREN.get(tag)
        for d, pos, child, _ in children:
            if allowed is not None and d == depth + 1 and child not in allowed:
                raise Damaged("offset %d: %r does not belong in %r" % (pos, child, tag))


# The thermal cycler's method record: a 48-byte head and 49 entries of 10
# bytes, 16-bit values little-endian; at most 17 stages of 9 steps.
PROGRAM_SIZE = 538
PROGRAM_HEAD = 48
PROGRAM_ENTRIES = 49
MAX_STAGES = 17
MAX_STEPS = 9


def decode_program(rec, at):
    """The profile a method record describes, as a list of lines."""
    def entry(n):
        return rec[PROGRAM_HEAD + 10 * n:PROGRAM_HEAD + 10 * n + 10]

    announced = rec[0]
    stages = []
    melting, start = 0, 600
    n = 0
    for s in range(announced):
        if n >= PROGRAM_ENTRIES:
            raise Damaged("offset %d: thermal program stage %d lies past the entries" % (at, s))
        e = entry(n)
        if e[2] == 0:
            if n + 2 >= PROGRAM_ENTRIES:
                raise Damaged("offset %d: melting stage entry %d has no start step" % (at, n))
            melting = 1
            (start,) = struct.unpack("<h", entry(n + 2)[4:6])
            # The count less the melting stage stands, whatever was walked.
            if announced - 1 > MAX_STAGES:
                raise Damaged("offset %d: thermal program of more than %d stages" % (at, MAX_STAGES))
            stages += [(0, [])] * (announced - 1 - len(stages))
            break
        if s >= MAX_STAGES:
            raise Damaged("offset %d: thermal program of more than %d stages" % (at, MAX_STAGES))
        count = e[3] if e[0] == 2 else 0
        if count > MAX_STEPS:
            raise Damaged("offset %d: stage %d announces %d steps" % (at, s, count))
        steps = []
        for k in range(count):
            if n + 1 + k >= PROGRAM_ENTRIES:
                raise Damaged("offset %d: step %d of stage %d lies past the entries" % (at, k, s))
            se = entry(n + 1 + k)
            if se[0] == 3:
                hold, temp, ext = struct.unpack("<HHh", se[2:8])
                ext_temp = struct.unpack("b", se[8:9])[0]
                steps.append((hold, temp, ext, ext_temp, se[9] or 100))
            else:
                steps.append((0, 0, 0, 0, 100))
        stages.append((e[2], steps))
        n += count + 1
    lines = ["program stages %d z400 %d melting %d start %d"
             % (len(stages), 1 if rec[46] == 1 else 0, melting, start)]
    for s, (reps, steps) in enumerate(stages):
        lines.append("stage %d repetitions %d steps %d" % (s, reps, len(steps)))
        for k, (hold, temp, ext, ext_temp, ramp) in enumerate(steps):
            lines.append("step %d hold %d temperature %d extension %d %d ramp %d"
                         % (k, hold, temp, ext, ext_temp, ramp))
    return lines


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
    names = argv[1:]
    listing = names[:1] == ["--tpro"]
    if listing:
        names = names[1:]
    for name in names:
        try:
            with open(name, "rb") as f:
                data = f.read()
            top = walk(data)
            if not listing:
                print("%s: ok, %d chunks" % (name, len(top)))
            for depth, pos, tag, size in top:
                if listing and depth == 0 and tag == "TPro" and size == PROGRAM_SIZE:
                    print("\n".join(decode_program(data[pos + 8:pos + 8 + size], pos)))
        except Damaged as e:
            print("%s: %s" % (name, e))
            status = 1
        except OSError as e:
            print("%s: %s" % (name, e))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
