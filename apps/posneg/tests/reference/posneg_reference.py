"""Independent model of the plus/minus analysis of the builder's plates.

For each plate folder (readings.csv, dyes.csv, setup.csv, truth.csv,
confidence.csv as the fixture wrote them; values.csv and export.csv as the
application gave them):
  - unmixes every read well's readings by numpy least squares over the pure
    spectra (each scaled to its largest value) and takes Delta Rn of each
    reporter: values within 1e-4 relative of the dumped ones;
  - from the dumped values builds the NTC populations by their keys (mean,
    sample deviation with ddof 1), takes Student's t from the incomplete beta
    (student_t.py) as the tables store it, and makes the calls, the internal
    positive control rule included: thresholds within 1e-9 relative, calls
    equal to the application's and to the ground truth;
  - reads the export with the csv module: its header, nine fields a line,
    every field as the model prints it (values within half a unit of the
    last printed decimal, as numpy and the engine may round apart).

Usage: posneg_reference.py <folder>...   (exit 1 on any difference)
"""
import csv
import math
import sys

import numpy

from student_t import critical, stored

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


def position(well):
    return "ABCDEFGH"[(well - 1) // 12] + str((well - 1) % 12 + 1)


def close(a, b, rel):
    return abs(a - b) <= rel * max(abs(a), abs(b), 1e-300)


def check(folder):
    failures = []
    confidence = float(rows(folder + "/confidence.csv")[0]["confidence"])
    spectra = {}
    for r in rows(folder + "/dyes.csv"):
        v = numpy.array([float(r["f%d" % k]) for k in range(1, 5)])
        spectra[r["dye"]] = v / v.max()
    readings = {}
    for r in rows(folder + "/readings.csv"):
        readings.setdefault(int(r["well"]), {})[int(r["frame"])] = numpy.array(
            [float(r["f%d" % k]) for k in range(1, 5)])

    setup = {}
    for r in rows(folder + "/setup.csv"):
        setup.setdefault(int(r["well"]), {})[int(r["slot"])] = r
    truth = {(int(r["well"]), int(r["slot"])): int(r["call"]) for r in rows(folder + "/truth.csv")}
    dumped = {(int(r["well"]), int(r["slot"])): r for r in rows(folder + "/values.csv")}

    # Delta Rn of every slot of the read, kept wells.
    value = {}
    for well, slots in setup.items():
        if int(slots[0]["omitted"]) or not int(slots[0]["read"]):
            continue
        dyes = sorted({s["reporter"] for s in slots.values()}) + ["ROX"]
        a = numpy.column_stack([spectra[d] for d in dyes])
        rn = {}
        for frame, reading in readings[well].items():
            comp = dict(zip(dyes, numpy.linalg.lstsq(a, reading, rcond=None)[0]))
            rn[frame] = {d: comp[d] / comp["ROX"] for d in dyes}
        for slot, s in slots.items():
            v = rn[1][s["reporter"]] - rn[0][s["reporter"]]
            got = float(dumped[(well, slot)]["value"])
            if not int(dumped[(well, slot)]["measured"]) or abs(v - got) > 1e-4 * max(1.0, abs(v)):
                failures.append("well %d slot %d: Delta Rn %.9g, application %.9g" % (well, slot, v, got))
            # From here on the application's own values: the model judges
            # populations and calls, not the unmixing twice.
            value[(well, slot)] = got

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
        if int(setup[well][0]["omitted"]):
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
        omitted = int(setup[well][0]["omitted"])
        for slot in setup[well]:
            calls[(well, slot)] = NONE
            thresholds[(well, slot)] = controls[(well, slot)] = 0.0
        if omitted:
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

    for key, want in calls.items():
        got = dumped[key]
        if int(got["call"]) != want:
            failures.append("well %d slot %d: call %d, application %s" % (key + (want, got["call"])))
        if truth[key] != want:
            failures.append("well %d slot %d: call %d, ground truth %d" % (key + (want, truth[key])))
        for name, model in (("threshold", thresholds[key]), ("control", controls[key])):
            have = float(got[name])
            if (model == 0.0) != (have == 0.0) or (model != 0.0 and not close(model, have, 1e-9)):
                failures.append("well %d slot %d: %s %.12g, application %.12g" % (key + (name, model, have)))

    # Replicates: sample + detector + task, measured slots, named samples.
    reps = {}
    for (well, slot), v in value.items():
        s = setup[well][slot]
        if s["sample"]:
            reps.setdefault((s["sample"], s["detector"], s["task"]), []).append(v)

    with open(folder + "/export.csv", newline="") as f:
        lines = list(csv.reader(f))
    if lines[0] != ["Well", "Sample Name", "Detector", "Task", "Call", "Delta Rn", "Mean Delta Rn",
                    "Std. Dev. Delta Rn", "Threshold"]:
        failures.append("export header %r" % lines[0])
    expected = []
    for well in sorted(setup):
        if int(setup[well][0]["omitted"]):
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
                position(well) if slot == 0 else "", s["sample"] if slot == 0 else "", s["detector"], s["task"],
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
            ok = abs(float(field) - want) <= 0.5 * 10 ** -decimals + 1e-9 and len(field.split(".")[-1]) == decimals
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
