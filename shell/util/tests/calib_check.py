#!/usr/bin/python3
"""Decodes a system calibration file from its layout alone and compares it
with the Background.csv and PureDyes.csv written by the same save.

Usage: calib_check.py FOLDER   exit status 0 when the three files agree.

Calibration.bin, little-endian: "MART", int32 version 2, eight arrays of 96
floats (offsets A-D, slopes A-D), then 52-byte records to the end: a 32-byte
NUL-terminated name, an int32 well index and four floats.
"""
import os
import struct
import sys

WELLS = 96
RECORD = 52


class Mismatch(Exception):
    pass


def fixed(value):
    # "%f" of the C library, widened from a 32-bit float.
    return "%f" % value


def decode(data):
    if len(data) < 8 + 32 * WELLS:
        raise Mismatch("Calibration.bin: %d bytes, shorter than header and block" % len(data))
    if data[0:4] != b"MART":
        raise Mismatch("Calibration.bin: magic %r" % data[0:4])
    (version,) = struct.unpack("<i", data[4:8])
    if version != 2:
        raise Mismatch("Calibration.bin: version %d" % version)
    block = struct.unpack("<%df" % (8 * WELLS), data[8:8 + 32 * WELLS])
    arrays = [block[i * WELLS:(i + 1) * WELLS] for i in range(8)]
    rest = data[8 + 32 * WELLS:]
    if len(rest) % RECORD:
        raise Mismatch("Calibration.bin: %d bytes past whole records" % (len(rest) % RECORD))
    records = []
    for at in range(0, len(rest), RECORD):
        field = rest[at:at + 32]
        if 0 not in field:
            raise Mismatch("record at %d: name field without NUL" % (3080 + at))
        name = field[:field.index(0)]
        if any(field[field.index(0):]):
            raise Mismatch("record at %d: bytes after the name's NUL" % (3080 + at))
        index, a, b, c, d = struct.unpack("<i4f", rest[at + 32:at + RECORD])
        records.append((name.decode("ascii"), index, (a, b, c, d)))
    return arrays, records


def check_background(arrays, text):
    lines = text.split("\n")
    if lines[-1] != "":
        raise Mismatch("Background.csv: last line does not end in a line feed")
    lines = lines[:-1]
    if len(lines) != 10:
        raise Mismatch("Background.csv: %d lines, not 10" % len(lines))
    if lines[0] != "[Offsets] rows = Filters A B C D : columns = wells":
        raise Mismatch("Background.csv: heading %r" % lines[0])
    if not lines[5].startswith("[Background slopes, from formula for water subtraction"):
        raise Mismatch("Background.csv: heading %r" % lines[5])
    rows = lines[1:5] + lines[6:10]
    for i, (row, values) in enumerate(zip(rows, arrays)):
        want = "".join(fixed(v) + "," for v in values)
        if row != want:
            raise Mismatch("Background.csv: array %d differs from the binary block" % i)


def check_dyes(records, text):
    lines = text.split("\n")
    if lines[-1] != "":
        raise Mismatch("PureDyes.csv: last line does not end in a line feed")
    lines = lines[:-1]
    if not lines or lines[0] != "Dye Name, Well, Filter D, Filter C, Filter B, Filter A":
        raise Mismatch("PureDyes.csv: heading %r" % (lines[:1],))
    if len(lines) - 1 != len(records):
        raise Mismatch("PureDyes.csv: %d records, the binary file %d" % (len(lines) - 1, len(records)))
    for n, (line, (name, index, values)) in enumerate(zip(lines[1:], records)):
        # Names are written upper case; an empty one as "<none>".
        if not name or len(name) > 31 or (name != name.upper() and name != "<none>"):
            raise Mismatch("record %d: name %r" % (n, name))
        want = "%s,%d,%s" % (name, index, ",".join(fixed(v) for v in values))
        if line != want:
            raise Mismatch("PureDyes.csv line %d: %r, the binary record gives %r" % (n + 2, line, want))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    try:
        with open(os.path.join(folder, "Calibration.bin"), "rb") as f:
            arrays, records = decode(f.read())
        with open(os.path.join(folder, "Background.csv"), "rb") as f:
            check_background(arrays, f.read().decode("ascii"))
        with open(os.path.join(folder, "PureDyes.csv"), "rb") as f:
            check_dyes(records, f.read().decode("ascii"))
    except (Mismatch, OSError, UnicodeDecodeError) as e:
        print("%s: %s" % (folder, e))
        return 1
    print("%s: ok, %d dye records" % (folder, len(records)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
