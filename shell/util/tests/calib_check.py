#!/usr/bin/python3
"""Decodes a system calibration file from its layout alone and compares it
with the Background.csv and PureDyes.csv written by the same save.

Usage: calib_check.py FOLDER   exit status 0 when the three files agree.
       calib_check.py --background FOLDER FRAMES.csv
       A background calibration of any well count against the raw frames it
       was fitted from (lines "frame,well,v0,...,v23": exposure times, then
       intensities normalised to the virtual exposure VE, the CSV's first
       line "VE,<n>"): every offset and slope within 1e-4 (relative) of a
       numpy least-squares fit, and Background.csv as the csv module reads it.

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


def decode(data, wells=WELLS):
    if len(data) < 8 + 32 * wells:
        raise Mismatch("Calibration.bin: %d bytes, shorter than header and block" % len(data))
    if data[0:4] != b"MART":
        raise Mismatch("Calibration.bin: magic %r" % data[0:4])
    (version,) = struct.unpack("<i", data[4:8])
    if version != 2:
        raise Mismatch("Calibration.bin: version %d" % version)
    block = struct.unpack("<%df" % (8 * wells), data[8:8 + 32 * wells])
    arrays = [block[i * wells:(i + 1) * wells] for i in range(8)]
    rest = data[8 + 32 * wells:]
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


def check_dyes_csv(records, path):
    """PureDyes.csv as the csv module reads it: the heading's fields, then
    one row per binary record in file order, each field "%f" of its float."""
    import csv
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    heading = ["Dye Name", " Well", " Filter D", " Filter C", " Filter B", " Filter A"]
    if not rows or rows[0] != heading:
        raise Mismatch("PureDyes.csv: heading %r" % (rows[:1],))
    if len(rows) - 1 != len(records):
        raise Mismatch("PureDyes.csv: %d rows, the binary file %d records" % (len(rows) - 1, len(records)))
    for n, (row, (name, index, values)) in enumerate(zip(rows[1:], records)):
        want = [name, str(index)] + [fixed(v) for v in values]
        if row != want:
            raise Mismatch("PureDyes.csv row %d: %r, the binary record gives %r" % (n + 2, row, want))


def fit_frames(path):
    """Per well and filter (offset, slope) from the frames, with numpy."""
    import csv
    import numpy
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    ve = float(rows[0][1])
    sums = {}
    for row in rows[1:]:
        well = int(row[1])
        values = numpy.array([float(v) for v in row[2:26]])
        total, count = sums.get(well, (numpy.zeros(24), 0))
        sums[well] = (total + values, count + 1)
    wells = sorted(sums)
    if wells != list(range(1, len(wells) + 1)):
        raise Mismatch("frames: wells %r are not 1 to N" % wells[:5])
    means = {w: total / count for w, (total, count) in sums.items()}
    # The first well's averaged exposures, cut to whole milliseconds, stand
    # for the plate.
    exposures = numpy.trunc(means[1][:12])
    fits = []
    for w in wells:
        per_filter = []
        for f in range(4):
            x = exposures[3 * f:3 * f + 3]
            y = means[w][12 + 3 * f:12 + 3 * f + 3] * x / ve
            slope, offset = numpy.polyfit(x, y, 1)
            per_filter.append((offset, slope))
        fits.append(per_filter)
    return fits


def check_background_csv(arrays, path, wells):
    import csv
    with open(path, newline="") as f:
        text = f.read()
    if "\r" in text:
        raise Mismatch("Background.csv: carriage returns")
    rows = list(csv.reader(text.split("\n")[:-1]))
    if len(rows) != 10:
        raise Mismatch("Background.csv: %d lines, not 10" % len(rows))
    headings = {0: "[Offsets] rows = Filters A B C D : columns = wells",
                5: "[Background slopes, from formula for water subtraction [(Dye-offset)*VE/exp] - "
                   "[(slope*VE)]: Rows = Filters A B C D : columns = wells"}
    for at, want in headings.items():
        if ",".join(rows[at]) != want:
            raise Mismatch("Background.csv: heading %r" % ",".join(rows[at]))
    for i, row in enumerate(rows[1:5] + rows[6:10]):
        if len(row) != wells + 1 or row[-1] != "":
            raise Mismatch("Background.csv: array %d has %d fields" % (i, len(row)))
        for w, (field, value) in enumerate(zip(row, arrays[i])):
            if field != fixed(value):
                raise Mismatch("Background.csv: array %d well %d: %r for %r" % (i, w + 1, field, value))


def check_against_frames(folder, frames):
    fits = fit_frames(frames)
    wells = len(fits)
    with open(os.path.join(folder, "Calibration.bin"), "rb") as f:
        data = f.read()
    if len(data) < 8 + 32 * wells:
        raise Mismatch("Calibration.bin: %d bytes for %d wells" % (len(data), wells))
    arrays, _ = decode(data[:8 + 32 * wells], wells)
    for w, per_filter in enumerate(fits):
        for f, (offset, slope) in enumerate(per_filter):
            for name, got, want in (("offset", arrays[f][w], offset), ("slope", arrays[4 + f][w], slope)):
                if abs(got - want) > 1e-4 * max(abs(want), 1.0):
                    raise Mismatch("well %d filter %s: %s %r, numpy %r" % (w + 1, "ABCD"[f], name, got, want))
    check_background_csv(arrays, os.path.join(folder, "Background.csv"), wells)
    return wells


def main(argv):
    if len(argv) == 4 and argv[1] == "--background":
        try:
            wells = check_against_frames(argv[2], argv[3])
        except ImportError:
            print("numpy is missing")
            return 77
        except (Mismatch, OSError, ValueError, IndexError) as e:
            print("%s: %s" % (argv[2], e))
            return 1
        print("%s: ok, %d wells fitted" % (argv[2], wells))
        return 0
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
        check_dyes_csv(records, os.path.join(folder, "PureDyes.csv"))
    except (Mismatch, OSError, UnicodeDecodeError) as e:
        print("%s: %s" % (folder, e))
        return 1
    print("%s: ok, %d dye records" % (folder, len(records)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
