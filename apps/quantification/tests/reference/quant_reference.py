"""An independent model of the absolute quantification, written apart from
the plug-in: from a run's setup, the engine's Cts and each well's cycle
count it picks the standard points, fits each detector's line in double
precision, takes r from numpy.corrcoef, reads the unknowns' quantities off
the line and computes every replicate group's statistics in two passes.
Then it compares all of that with what the plug-in wrote.

A run folder without curves.csv is a run the program analysed: only its
results export (export.csv) is compared, against what this model computes.

Usage: quant_reference.py <run folder>...   (exit 1 on any difference)
"""
import csv
import math
import os
import sys

import numpy as np

NO_QUANTITY = -999.9
FIT_TOLERANCE = 1e-5
QUANTITY_TOLERANCE = 1e-4


def read(folder, name):
    with open(f"{folder}/{name}", newline="") as f:
        return list(csv.DictReader(f))


def positive(v):
    return math.isfinite(v) and v > 0


def close(a, b, tol):
    return abs(a - b) <= tol * max(1.0, abs(a), abs(b))


class Run:
    def __init__(self, folder):
        self.folder = folder
        self.failures = []
        self.setup = read(folder, "setup.csv")
        self.cts = {(int(r["well"]), r["detector"]): float(r["ct"]) for r in read(folder, "cts.csv")}
        self.cycles = {int(r["well"]): int(r["cycles"]) for r in read(folder, "cts.csv")}
        self.wells = {}
        for r in self.setup:
            self.wells.setdefault(int(r["well"]), {})[int(r["slot"])] = r

    def fail(self, what):
        self.failures.append(f"{self.folder}: {what}")

    def ct(self, well, detector):
        return self.cts.get((well, detector), -999.1)

    def detectors(self):
        seen = []
        for well in sorted(self.wells):
            for slot in sorted(self.wells[well]):
                d = self.wells[well][slot]["detector"]
                if d not in seen:
                    seen.append(d)
        return seen

    def first_slot(self, well, detector, task=None):
        for slot in sorted(self.wells[well]):
            r = self.wells[well][slot]
            if r["detector"] == detector and (task is None or r["task"] == task):
                return r
        return None

    def points(self, detector):
        out = []
        for well in sorted(self.wells):
            r = self.first_slot(well, detector, "Standard")
            if r is None or int(r["valid"]) == 0:
                continue
            q, ct = float(r["quantity"]), self.ct(well, detector)
            if positive(q) and positive(ct):
                out.append((well, q, ct))
        return out

    def fit(self, detector):
        pts = self.points(detector)
        if len(pts) < 2:
            return None
        x = np.log10(np.array([p[1] for p in pts], dtype=float))
        y = np.array([p[2] for p in pts], dtype=float)
        dx = x - x.mean()
        sxx = float(np.dot(dx, dx))
        slope = 1.0 if sxx == 0 else float(np.dot(dx, y - y.mean())) / sxx
        intercept = float(y.mean() - slope * x.mean())
        r = 1.0 if len(pts) == 2 else float(np.corrcoef(x, y)[0, 1])
        return {"slope": slope, "intercept": intercept, "r": r, "points": pts}

    def quantity(self, well, detector, curves):
        r = self.first_slot(well, detector)
        if r is None or r["task"] not in ("Standard", "Unknown") or detector not in curves:
            return NO_QUANTITY
        curve = curves[detector]
        if r["task"] == "Standard":
            for w, q, _ in curve["points"]:
                if w == well:
                    return q
            return NO_QUANTITY
        ct, cycles = self.ct(well, detector), self.cycles.get(well, -1)
        if not positive(ct) or cycles < 0 or not cycles > ct or curve["slope"] == 0:
            return NO_QUANTITY
        if abs(ct - cycles) < 1e-4:
            self.fail(f"well {well}: Ct {ct} within 1e-4 of the cycle count: a fragile fixture")
        q = 10.0 ** ((ct - curve["intercept"]) / curve["slope"])
        return q if math.isfinite(q) and q < 3.4028234e38 else NO_QUANTITY

    def check(self):
        curves = {d: c for d in self.detectors() if (c := self.fit(d)) is not None}
        plugin = os.path.exists(f"{self.folder}/curves.csv")
        if not os.path.exists(f"{self.folder}/export.csv"):
            self.fail("no export.csv")
        if plugin:
            self.check_curves(curves)
        for d in self.detectors():
            if d not in curves and any(r["detector"] == d and r["task"] == "Standard" and
                                       positive(float(r["quantity"])) for r in self.setup):
                self.fail(f"{d}: standards but no curve")
        for d, c in curves.items():
            if not -3.6 < c["slope"] < -3.1:
                self.fail(f"{d} slope {c['slope']} outside -3.6 .. -3.1")
            if not c["r"] ** 2 > 0.99:
                self.fail(f"{d} R squared {c['r'] ** 2} not above 0.99")

        mine = {}
        for r in self.setup:
            well, d = int(r["well"]), r["detector"]
            if (well, d) in mine:
                continue
            expected = mine[(well, d)] = self.quantity(well, d, curves)
            slot = self.first_slot(well, d)
            if slot["task"] == "Unknown" and expected != NO_QUANTITY:
                given = float(slot["input"])
                if not abs(expected - given) <= 0.25 * given:
                    self.fail(f"well {well} {d}: quantity {expected} not within 25 % of {given}")
        if plugin:
            for r in read(self.folder, "quantities.csv"):
                well, d, q = int(r["well"]), r["detector"], float(r["quantity"])
                expected = mine.get((well, d), NO_QUANTITY)
                if (expected == NO_QUANTITY) != (abs(q - NO_QUANTITY) < 1e-3) or (
                        expected != NO_QUANTITY and abs(q - expected) > QUANTITY_TOLERANCE * abs(expected)):
                    self.fail(f"well {well} {d} quantity {q}, expected {expected}")

        groups = {}
        for well in sorted(self.wells):
            for d in self.detectors():
                r = self.first_slot(well, d)
                if r is None or r["sample"] == "":
                    continue
                g = groups.setdefault((r["sample"], d, r["task"]), ([], []))
                ct, q = self.ct(well, d), mine.get((well, d), NO_QUANTITY)
                if positive(ct):
                    g[0].append(ct)
                if positive(q):
                    g[1].append(q)
        stats = {}
        for key, (cts, qs) in groups.items():
            row = []
            for values in (cts, qs):
                n = len(values)
                if n <= 1:
                    row += [n, -1.0, -1.0]
                else:
                    a = np.array(values, dtype=float)
                    row += [n, float(a.mean()), float(np.sqrt(np.sum((a - a.mean()) ** 2) / (n - 1)))]
            stats[key] = row
        self.check_export(mine, stats)
        if plugin:
            self.check_groups(groups)
        return self.failures

    def check_curves(self, curves):
        theirs = {r["detector"]: r for r in read(self.folder, "curves.csv")}
        if sorted(theirs) != sorted(curves):
            self.fail(f"curves {sorted(theirs)}, expected {sorted(curves)}")
        their_points = {}
        for r in read(self.folder, "points.csv"):
            their_points.setdefault(r["detector"], []).append(
                (int(r["well"]), float(np.float32(r["quantity"])), float(np.float32(r["ct"]))))
        for d, c in curves.items():
            t = theirs.get(d)
            if t is None:
                continue
            for key in ("slope", "intercept", "r"):
                if not close(float(t[key]), c[key], FIT_TOLERANCE):
                    self.fail(f"{d} {key} {t[key]}, expected {c[key]}")
            if their_points.get(d, []) != [(w, float(np.float32(q)), float(np.float32(ct)))
                                            for w, q, ct in c["points"]]:
                self.fail(f"{d} points {their_points.get(d)}, expected {c['points']}")

    def check_groups(self, groups):
        theirs = {(r["sample"], r["detector"], r["task"]): r for r in read(self.folder, "groups.csv")}
        if sorted(theirs) != sorted(groups):
            self.fail(f"groups {sorted(theirs)}, expected {sorted(groups)}")
        for key, (cts, qs) in groups.items():
            t = theirs.get(key)
            if t is None:
                continue
            for values, prefix, tol, name in ((cts, "ct", FIT_TOLERANCE, "ct"),
                                               (qs, "quantity", QUANTITY_TOLERANCE, "quantity")):
                n = len(values)
                if int(t[f"{prefix}count"]) != n:
                    self.fail(f"{key} {name} count {t[prefix + 'count']}, expected {n}")
                    continue
                if n <= 1:
                    mean = sd = -1.0
                else:
                    a = np.array(values, dtype=float)
                    mean = float(a.mean())
                    sd = float(np.sqrt(np.sum((a - mean) ** 2) / (n - 1)))
                if not close(float(t[f"mean{prefix}"]), mean, tol):
                    self.fail(f"{key} mean {name} {t['mean' + prefix]}, expected {mean}")
                if not abs(float(t[f"sd{prefix}"]) - sd) <= tol * max(1.0, abs(mean)):
                    self.fail(f"{key} sd {name} {t['sd' + prefix]}, expected {sd}")


    def number(self, where, text, expected, fixed_range):
        """A printed number: the form its range asks for, and its value within
        half a unit of its last printed place (plus the float's own error)."""
        if text == "":
            self.fail(f"{where}: empty, expected {expected}")
            return
        exponent = "e" in text
        low, high = fixed_range
        if exponent == (low <= expected < high) and not math.isclose(expected, high, rel_tol=1e-6) \
                and not math.isclose(expected, low, rel_tol=1e-6):
            self.fail(f"{where}: {text} in the wrong form for {expected}")
        mantissa, _, power = text.partition("e")
        places = len(mantissa.partition(".")[2])
        unit = 10.0 ** (-places) * (10.0 ** int(power) if power else 1.0)
        if not abs(float(text) - expected) <= 0.5 * unit + QUANTITY_TOLERANCE * abs(expected):
            self.fail(f"{where}: {text}, expected {expected}")

    def check_export(self, quantities, stats):
        """The results export read with the csv module: every well in order,
        sentinels as empty fields, numbers to their printed places."""
        try:
            raw = open(f"{self.folder}/export.csv", "rb").read()
        except FileNotFoundError:
            return  # told in check
        lines = raw.split(b"\r\n")
        if lines[-1] != b"" or any(b"\n" in l or b"\r" in l for l in lines):
            self.fail("export: lines not all ended by CR LF")
        with open(f"{self.folder}/export.csv", newline="") as f:
            rows = list(csv.reader(f))
        header = ["Well", "Sample Name", "Detector", "Task", "CT", "Std. Dev. CT", "Quantity", "Mean Quantity",
                  "Std. Dev. Quantity", "Filtered"]
        if not rows or rows[0] != header:
            self.fail(f"export header {rows[:1]}")
            return
        wells = int(read(self.folder, "plate.csv")[0]["wells"])
        columns = {24: 6, 48: 8, 384: 24, 1536: 48}.get(wells, 12)
        expected = []
        for well in sorted(self.wells):
            first = True
            for slot in sorted(self.wells[well]):
                r = self.wells[well][slot]
                if r["task"] == "" or int(r["omitted"]) != 0 or int(r["valid"]) == 0:
                    continue
                name = chr(ord("A") + (well - 1) // columns) + str((well - 1) % columns + 1)
                sample = r["sample"].replace(",", " ").replace("\r", " ").replace("\n", " ")
                expected.append((well, r, [name, sample] if first else ["", ""]))
                first = False
        if len(rows) - 1 != len(expected):
            self.fail(f"export: {len(rows) - 1} lines, expected {len(expected)}")
            return
        for row, (well, r, head) in zip(rows[1:], expected):
            where = f"export well {well} {r['detector']}"
            if len(row) != 10:
                self.fail(f"{where}: {len(row)} fields")
                continue
            if row[:4] != head + [r["detector"], r["task"]]:
                self.fail(f"{where}: {row[:4]}")
            d = r["detector"]
            ct = self.ct(well, d)
            q = quantities.get((well, d), NO_QUANTITY)
            key = (r["sample"], d, r["task"])
            nct, mct, sdct, nq, mq, sdq = stats.get(key, [0, -1.0, -1.0, 0, -1.0, -1.0]) if r["sample"] else \
                [0, -1.0, -1.0, 0, -1.0, -1.0]
            if positive(ct):
                self.number(where + " CT", row[4], ct, (-math.inf, math.inf))
            elif row[4] != "Undetermined":
                self.fail(f"{where}: CT {row[4]}, expected Undetermined")
            if nct > 0 and positive(ct) and sdct > 0:
                self.number(where + " Std. Dev. CT", row[5], sdct, (-math.inf, math.inf))
            elif row[5] != "":
                self.fail(f"{where}: Std. Dev. CT {row[5]}, expected none")
            if positive(q) and positive(ct):
                self.number(where + " Quantity", row[6], q, (1, 1e6))
                if r["task"] == "Standard":
                    wanted = [None, None]
                else:
                    wanted = [mq if mq > 0 else None, sdq if sdq > 0 and nq > 0 else None]
                for text, value, label in zip(row[7:9], wanted, ("Mean Quantity", "Std. Dev. Quantity")):
                    if value is None:
                        if text != "":
                            self.fail(f"{where}: {label} {text}, expected none")
                    else:
                        self.number(f"{where} {label}", text, value, (1, 1e6))
            elif row[6:9] != ["", "", ""]:
                self.fail(f"{where}: quantities {row[6:9]}, expected none")
            filtered = "Noisy BL" if positive(ct) and int(r["status"]) == -103 else ""
            if row[9] != filtered:
                self.fail(f"{where}: Filtered {row[9]!r}, expected {filtered!r}")


def main(folders):
    if not folders:
        print("no run folders given")
        return 1
    failures = []
    for folder in folders:
        failures += Run(folder).check()
    for f in failures:
        print(f)
    print(f"{len(folders)} runs checked, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
