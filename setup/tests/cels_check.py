#!/usr/bin/python3
"""Checks the wells of a document's plate setup against what was put in.

Usage: cels_check.py WALKER_DIR DOCUMENT EXPECTED

The model's chunk walker (kvr_walk.py in WALKER_DIR) first checks the
document's structure; then the top-level CELS is decoded here on its own:
a u16 well count and one CELL per well, each a u16 child count, u16 row,
u16 column and flag byte ahead of its NAME, DESC and DETT children; a DETT
holds DNAM, TASK, QANT (float32, little-endian) and DUSE (byte).

EXPECTED holds one line per well, in order:
  row column flag sample|name,task,quantity-bits-hex,use|...
"""
import struct
import sys


def chunks(data, pos, end):
    while pos < end:
        tag = data[pos:pos + 4].decode("latin-1")
        (size,) = struct.unpack(">I", data[pos + 4:pos + 8])
        yield tag, pos + 8, size
        pos += 8 + size


def decode_wells(data, body, size):
    wells = []
    for tag, cell, csize in chunks(data, body + 2, body + size):
        if tag != "CELL":
            raise ValueError("CELS holds %r" % tag)
        _, row, column, flag = struct.unpack(">HHHB", data[cell:cell + 7])
        sample, detectors = "", []
        for ctag, cbody, cs in chunks(data, cell + 7, cell + csize):
            if ctag == "NAME":
                sample = data[cbody:cbody + cs].decode("latin-1")
            elif ctag == "DETT":
                d = {"DNAM": "", "TASK": "", "QANT": "", "DUSE": ""}
                for dtag, dbody, ds in chunks(data, cbody + 2, cbody + cs):
                    raw = data[dbody:dbody + ds]
                    if dtag in ("DNAM", "TASK"):
                        d[dtag] = raw.decode("latin-1")
                    elif dtag == "QANT":
                        d[dtag] = "%08x" % struct.unpack("<I", raw)[0]
                    elif dtag == "DUSE":
                        d[dtag] = str(raw[0])
                detectors.append(",".join((d["DNAM"], d["TASK"], d["QANT"], d["DUSE"])))
        wells.append(" ".join((str(row), str(column), str(flag), "|".join([sample] + detectors))))
    (count,) = struct.unpack(">H", data[body:body + 2])
    if count != len(wells):
        raise ValueError("CELS counts %d wells, holds %d" % (count, len(wells)))
    return wells


def main(argv):
    sys.path.insert(0, argv[1])
    import kvr_walk
    with open(argv[2], "rb") as f:
        data = f.read()
    top = kvr_walk.walk(data)
    cels = [(pos, size) for depth, pos, tag, size in top if depth == 0 and tag == "CELS"]
    if len(cels) != 1:
        print("%d CELS chunks" % len(cels))
        return 1
    pos, size = cels[0]
    got = decode_wells(data, pos + 8, size)
    with open(argv[3], encoding="latin-1") as f:
        want = f.read().splitlines()
    if got != want:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                print("well entry %d: got %r, want %r" % (i, g, w))
                break
        if len(got) != len(want):
            print("%d well entries, want %d" % (len(got), len(want)))
        return 1
    print("%d wells as expected" % len(got))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
