"""Independent model of an analysed allelic discrimination run: reads the
saved document itself (through the plate-read reader on the model's chunk
walker), unmixes every well's readings by numpy least squares, and holds the
program's results export against it:

  - each well's marker (its two detectors' locus) and its alleles, allele X
    being the detector whose reporter dye name sorts later;
  - the allele values: Delta Rn when the export is pre-read corrected (the
    document must then hold a pre-read), else the post-read Rn; equal to the
    model's rounded to "%.3f" (one unit off only within 1e-6 of a boundary);
  - wells the document holds no value of (unread): -999.999 for both;
  - the calls made: NTC exactly for the wells whose tasks are NTC, allele X calls
    where X outweighs Y and allele Y calls the other way round, and every
    called well nearer its own call's centre than any other call's.

Exit 0 when all agree, 1 with the differences listed, 77 without numpy.

Usage: allelic_document.py DOCUMENT EXPORT
"""
import csv
import os
import sys

try:
    import numpy
except ImportError:
    print("numpy missing: skipped")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testsupport",
                                "reference"))
import plate_read  # noqa: E402


NO_VALUE = "-999.999"


def close(field, value):
    have = float(field)
    return abs(have - value) <= 0.0005 + 1e-6


def check(document, export):
    doc = plate_read.read(document)
    problems = []
    if doc.assay != "AllD":
        problems.append("assay %r" % doc.assay)
    with open(export, newline="") as f:
        rows = list(csv.reader(f))
    head = rows[0]
    corrected = head[5].endswith("Delta Rn")
    if corrected and not doc.pre_read:
        problems.append("Delta Rn exported, but the document holds no pre-read")
    by_name = {w.name: w for w in doc.wells.values()}
    values = {}
    calls = {}
    for r in rows[1:]:
        name, marker, allele_x, allele_y, x_text, y_text, call = r[0], r[2], r[3], r[4], r[5], r[6], r[7]
        well = by_name.get(name)
        if well is None:
            problems.append("%s: not in the document" % name)
            continue
        detectors = [s.detector for s in well.slots if s.detector]
        if len(detectors) != 2:
            problems.append("%s: detectors %r" % (name, detectors))
            continue
        x_det, y_det = sorted(detectors, key=doc.reporter, reverse=True)
        loci = {doc.detectors[d].locus for d in detectors if d in doc.detectors}
        if loci != {marker}:
            problems.append("%s: marker %s, the detectors' %r" % (name, marker, sorted(loci)))
        if (allele_x, allele_y) != (x_det, y_det):
            problems.append("%s: alleles %s/%s, the model's %s/%s" % (name, allele_x, allele_y, x_det, y_det))
        x = doc.value(well.number, doc.reporter(x_det), corrected)
        y = doc.value(well.number, doc.reporter(y_det), corrected)
        if x is None or y is None:
            # Nothing to take from the document: the export says so.
            if (x_text, y_text) != (NO_VALUE, NO_VALUE):
                problems.append("%s: no value in the document, exported %s, %s" % (name, x_text, y_text))
            continue
        for label, field, want in (("X", x_text, x), ("Y", y_text, y)):
            if not close(field, want):
                problems.append("%s %s %s: exported %s, model %.6f" % (name, marker, label, field, want))
        values[name] = numpy.array([x, y])
        calls[name] = call
        ntc = all(s.task == "NTC" for s in well.slots if s.detector)
        if call != "Undetermined" and ntc != (call == "NTC"):
            problems.append("%s: call %s, tasks %r" % (name, call, [s.task for s in well.slots]))
        if call == allele_x and not x > y:
            problems.append("%s: called %s with X %.3f below Y %.3f" % (name, call, x, y))
        if call == allele_y and not y > x:
            problems.append("%s: called %s with Y %.3f below X %.3f" % (name, call, y, x))
    groups = {}
    for name, call in calls.items():
        if call != "Undetermined":
            groups.setdefault(call, []).append(values[name])
    centres = {call: numpy.mean(points, axis=0) for call, points in groups.items()}
    for name, call in calls.items():
        if call not in centres:
            continue
        nearest = min(centres, key=lambda c: numpy.linalg.norm(values[name] - centres[c]))
        if nearest != call:
            problems.append("%s: called %s, nearer the %s cluster" % (name, call, nearest))
    for p in problems:
        print(p)
    print("%d wells, %d calls in %d clusters, %d problems" % (len(rows) - 1, len(calls), len(centres), len(problems)))
    return 1 if problems else 0


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        return check(argv[1], argv[2])
    except plate_read.Damaged as e:
        print("the document is damaged: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
