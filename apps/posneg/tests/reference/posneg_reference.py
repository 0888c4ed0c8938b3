"""Independent model of the plus/minus analysis of a saved document.

Each folder holds the document the program analysed (document.kvr), what
the program exported of it (export.csv), whether the pre-read was used
(read.txt: "pre_used 0" or "pre_used 1") and, where known, the calls the
plate should get (truth.csv: well, slot, ..., call). The model
  - reads the document through the shared plate-read reader (the model's
    chunk walker underneath) and unmixes every read well by numpy least
    squares over the document's pure spectra: Rn, or Delta Rn from the
    pre-read when it is used;
  - builds the NTC populations by their keys (mean, sample deviation with
    ddof 1), takes Student's t from the incomplete beta (student_t.py) as
    the tables store it, and makes the calls, the internal positive control
    rule included;
  - reads the export with the csv module: its header by the pre-read, nine
    fields a line, every call equal to the model's and every number as the
    model prints it (within half a unit of the last printed decimal and the
    float precision the program computes in); the calls equal to the
    ground truth where it is given.

Usage: posneg_reference.py <folder>...   (exit 1 on any difference)
"""
import csv
import os
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testsupport",
                                "reference"))
import plate_read  # noqa: E402
from student_t import CONFIDENCES, critical, stored  # noqa: E402

NONE, POS, NEG, UND = -1, 2, 3, 4
TEXT = {POS: "(+)", NEG: "(-)", UND: "(?)"}


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


class Population:
    def __init__(self):
        self.values = []

    def threshold(self, confidence):
        n = len(self.values)
        mean = sum(self.values) / n
        sd = float(numpy.std(self.values, ddof=1)) if n > 1 else 0.0
        t = stored(critical(n - 1, confidence)) if n > 1 else 0.0
        return mean + t * sd


def confidence_of(doc):
    """The stored confidence as the analysis takes it: one of the six, any
    other (or none) as 95."""
    if doc.confidence is not None:
        for c in CONFIDENCES:
            if abs(doc.confidence - c) < 1e-4:
                return c
    return 95.0


def check(folder):
    failures = []
    doc = plate_read.read(os.path.join(folder, "document.kvr"))
    with open(os.path.join(folder, "read.txt")) as f:
        pre_used = f.read().split() == ["pre_used", "1"]
    confidence = confidence_of(doc)
    truth_path = os.path.join(folder, "truth.csv")
    truth = ({(int(r["well"]), int(r["slot"])): int(r["call"]) for r in rows(truth_path)}
             if os.path.exists(truth_path) else None)

    # The set-up wells: slot -> {detector, task, sample, reporter}.
    setup = {}
    omitted = set()
    for number, w in doc.wells.items():
        slots = {k: {"detector": s.detector, "task": s.task, "sample": w.sample,
                     "reporter": doc.reporter(s.detector)}
                 for k, s in enumerate(w.slots[:2]) if s.detector}
        if slots:
            setup[number] = slots
            if not w.in_use:
                omitted.add(number)

    # Rn or Delta Rn of every slot of the read wells in use.
    value = {}
    for well, slots in setup.items():
        if well in omitted:
            continue
        for slot, s in slots.items():
            v = doc.value(well, s["reporter"], pre_used)
            if v is not None:
                value[(well, slot)] = v

    def task(well, slot):
        return setup[well][slot]["task"] if slot in setup[well] else ""

    def det(well, slot):
        return setup[well][slot]["detector"] if slot in setup[well] else ""

    both = any(0 in s and 1 in s for s in setup.values())
    ipc = None
    if both:
        for well in setup:
            for slot in (0, 1):
                if task(well, slot) in ("IPC", "IPC+"):
                    ipc = det(well, slot)
    mode = "ipc" if ipc else "dual" if both else "single"

    pops = {}

    def add(key, well, slot):
        if (well, slot) in value:
            pops.setdefault(key, Population()).values.append(value[(well, slot)])

    for well in setup:
        if well in omitted:
            continue
        d0, d1, t0, t1 = det(well, 0), det(well, 1), task(well, 0), task(well, 1)
        pair = bool(d0 and d1)
        if mode == "ipc" and pair and t0 == "NTC" and d1 == ipc and t1 == "IPC+":
            add((d0, "NTC", d1, "IPC+"), well, 0)
        elif mode != "single" and pair and t0 == "NTC" and t1 == "NTC":
            add((d0, "NTC", d1, "NTC"), well, 0)
            add((d1, "NTC", d0, "NTC"), well, 1)
        elif d0 and not d1 and t0 == "NTC":
            add((d0, "NTC"), well, 0)

    def threshold(key):
        return pops[key].threshold(confidence) if key in pops else 0.0

    def call(key, well, slot):
        if (well, slot) not in value or key not in pops:
            return UND
        return POS if value[(well, slot)] > threshold(key) else NEG

    calls, thresholds, controls = {}, {}, {}
    for well in setup:
        for slot in setup[well]:
            calls[(well, slot)] = NONE
            thresholds[(well, slot)] = controls[(well, slot)] = 0.0
        if well in omitted:
            continue
        d0, d1, t0, t1 = det(well, 0), det(well, 1), task(well, 0), task(well, 1)
        pair = bool(d0 and d1)

        def by(slot, key):
            calls[(well, slot)] = call(key, well, slot)
            thresholds[(well, slot)] = threshold(key)

        if mode == "single":
            if t0 == "Unknown":
                by(0, (d0, "NTC"))
            elif t0 == "NTC":
                thresholds[(well, 0)] = threshold((d0, "NTC"))
        elif mode == "dual":
            if pair and t0 == "Unknown" and t1 == "Unknown":
                by(0, (d0, "NTC", d1, "NTC"))
                by(1, (d1, "NTC", d0, "NTC"))
            elif pair and t0 == "Unknown" and t1 == "NTC":
                by(0, (d0, "NTC", d1, "NTC"))
            elif pair and t0 == "NTC" and t1 == "Unknown":
                by(1, (d1, "NTC", d0, "NTC"))
            elif not pair and t0 == "Unknown":
                by(0, (d0, "NTC"))
        else:
            if pair and d1 == ipc and t0 == "Unknown" and t1 == "IPC":
                key = (d0, "NTC", ipc, "IPC+")
                c = call(key, well, 0)
                thresholds[(well, 0)] = threshold(key)
                if c == NEG:
                    ckey = (ipc, "NTC", d0, "NTC")
                    controls[(well, 1)] = threshold(ckey)
                    c = NEG if call(ckey, well, 1) == POS else UND
                calls[(well, 0)] = c
            elif not pair and d0 != ipc and t0 == "Unknown":
                by(0, (d0, "NTC"))
            elif pair and d1 == ipc and t0 == "Unknown" and t1 == "NTC":
                by(0, (d0, "NTC", d1, "NTC"))

    if truth is not None:
        for key, want in calls.items():
            if truth.get(key) != want:
                failures.append("well %d slot %d: call %d, ground truth %s" % (key + (want, truth.get(key))))

    # Replicates: sample + detector + task, measured slots, named samples.
    reps = {}
    for (well, slot), v in value.items():
        s = setup[well][slot]
        if s["sample"]:
            reps.setdefault((s["sample"], s["detector"], s["task"]), []).append(v)

    with open(folder + "/export.csv", newline="") as f:
        lines = list(csv.reader(f))
    rn = "Delta Rn" if pre_used and doc.pre_read else "Rn"
    if lines[0] != ["Well", "Sample Name", "Detector", "Task", "Call", rn, "Mean " + rn, "Std. Dev. " + rn,
                    "Threshold"]:
        failures.append("export header %r" % lines[0])
    expected = []
    for well in sorted(setup):
        if well in omitted:
            continue
        for slot in sorted(setup[well]):
            s = setup[well][slot]
            key = (well, slot)
            rep = reps.get((s["sample"], s["detector"], s["task"]))
            if s["task"] in ("IPC", "IPC+"):
                thr = controls[key]
            else:
                thr = thresholds[key]
            expected.append([
                doc.wells[well].name if slot == 0 else "", s["sample"] if slot == 0 else "", s["detector"], s["task"],
                TEXT.get(calls[key], ""),
                value.get(key),
                (sum(rep) / len(rep), float(numpy.std(rep, ddof=1)) if len(rep) > 1 else 0.0) if rep else None,
                thr if thr > 0 else None])
    body = lines[1:]
    if len(body) != len(expected):
        failures.append("export: %d lines, model %d" % (len(body), len(expected)))

    def number(field, want, decimals, what):
        if want is None:
            if field != "":
                failures.append("%s: %r, model blank" % (what, field))
            return
        try:
            # The program computes in floats: a value on a rounding edge may
            # print either way.
            slack = 0.5 * 10 ** -decimals + 1e-5 * max(1.0, abs(want))
            ok = abs(float(field) - want) <= slack and len(field.split(".")[-1]) == decimals
        except ValueError:
            ok = False
        if not ok:
            failures.append("%s: %r, model %.*f" % (what, field, decimals, want))

    for line, want in zip(body, expected):
        what = "export %s %s" % (want[0] or "(second)", want[2])
        if len(line) != 9:
            failures.append("%s: %d fields" % (what, len(line)))
            continue
        if line[:5] != want[:5]:
            failures.append("%s: %r, model %r" % (what, line[:5], want[:5]))
        number(line[5], want[5], 3, what + " value")
        number(line[6], want[6][0] if want[6] else None, 4, what + " mean")
        number(line[7], want[6][1] if want[6] else None, 4, what + " deviation")
        number(line[8], want[7], 3, what + " threshold")

    for f in failures:
        print("%s: %s" % (folder, f))
    print("%s: %d slots, %d populations, %d export lines, %d differences" %
          (folder, len(calls), len(pops), len(body), len(failures)))
    return len(failures)


def main():
    failures = sum(check(folder) for folder in sys.argv[1:])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
