#!/usr/bin/python3
"""An independent numpy model of the analysis engine over one run.

Reads the inputs the end-to-end test wrote (readings, pure dyes, setup,
settings), recomputes multicomponenting, Rn and delta Rn, the baselines
(manual line fit and the automatic window search), the thresholds, the Cts
with their statuses and the melting peaks in double precision, and compares
them with the engine's results in the same folder.

    kx_reference.py FOLDER...      compare; exit 0 when all agree, 1 if not
    kx_reference.py --time FOLDER  only compute (for bench/reference_timing.py)

Exits 77 (skipped) when numpy is not there.
"""
import csv
import math
import os
import sys

try:
    import numpy as np
except ImportError:  # CTest reads 77 as skipped
    print("numpy is not available: reference skipped")
    sys.exit(77)

NO_CT = -999.1
NOISY, NO_CROSSING = -103, -105
NO_VALUE = -999.99
PASSIVE = "ROX"
# Registry values of the automatic baseline as a fresh registry gives them:
# VariableWidthBaseline is read as a flag, 0 while its key does not exist
# and 1 once it does (settings.csv says which).
FIXED_WIDTH, SCAN_STOP, MIN_FULL, BACKUP = 5, 5, 10, 0
# Relative margin under which a decision counts as too close to call.
MARGIN = 1e-5

DERIV11 = np.array([300, -294, -532, -503, -296, 0, 296, 503, 532, 294, -300], float) / 5148.0
SMOOTH11 = np.array([-36, 9, 44, 69, 84, 89, 84, 69, 44, 9, -36], float) / 429.0


class Fragile(Exception):
    pass


# The timing script turns the close-call checks off: it times the model alone.
CHECK_MARGINS = True


def close_call(a, b, what):
    if not CHECK_MARGINS:
        return
    scale = max(abs(a), abs(b), 1e-12)
    if abs(a - b) <= MARGIN * scale:
        raise Fragile("%s: %.9g against %.9g is within rounding" % (what, a, b))


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


# ------------------------------------------------------------------ helpers

def savgol(nl, nr, ld, order):
    """Coefficient per offset -nl..nr of the local polynomial fit's x^ld term."""
    offsets = np.arange(-nl, nr + 1, dtype=float)
    a = np.vander(offsets, order + 1, increasing=True)
    return np.linalg.pinv(a)[ld]


def convolve(y, coef):
    """out[m] = sum_o coef[o] y[m + o] for m in h..n-h-1; the ends are 0."""
    h = len(coef) // 2
    n = len(y)
    out = np.zeros(n)
    for m in range(h, n - h):
        out[m] = np.dot(coef, y[m - h:m + h + 1])
    return out


def line_fit(xs, ys, order=2):
    a = np.vander(np.asarray(xs, float), order, increasing=True)
    c = np.linalg.pinv(a) @ np.asarray(ys, float)
    if abs(c[1]) < 1e-6:
        c[1] = 0.0
    return c


def evaluate(c, x):
    return sum(c[k] * x ** k for k in range(len(c)))


def fit_subtract(y, c):
    x = np.arange(1, len(y) + 1, dtype=float)
    return y - evaluate(c, x)


def fallback(y):
    k = min(3, len(y))
    return y - y[:k].mean(), (1, k)


# ------------------------------------------------------------------ the run

class Run:
    def __init__(self, folder):
        self.folder = folder
        dyes = {r["dye"]: np.array([float(r["f%d" % k]) for k in range(1, 5)]) for r in rows(folder + "/dyes.csv")}
        self.settings = {r["detector"]: r for r in rows(folder + "/settings.csv")}
        first = next(iter(self.settings.values()))
        self.cycles = int(first["cycles"])
        self.melt_start = int(first["meltstart"])
        # The melting start the host answers for param 1: the curves' values
        # before it are the amplification cycles that the baseline search,
        # the noise test and the threshold walk (0 and below: the whole
        # curve).
        self.search_start = max(int(first["meltparam1"]), 0)
        self.variable_width = int(first.get("variablewidth") or 0)
        self.setup = {}
        for r in rows(folder + "/setup.csv"):
            w = self.setup.setdefault(int(r["well"]), {"slots": [], "ntc": r["ntc"] == "1",
                                                        "omitted": r["omitted"] == "1"})
            w["slots"].append((r["detector"], r["reporter"]))
        readings = rows(folder + "/readings.csv")
        self.frames = max(int(r["frame"]) for r in readings) + 1
        self.spectra = {w: np.zeros((self.frames, 4)) for w in self.setup}
        self.words = np.zeros(self.frames)
        for r in readings:
            f, w = int(r["frame"]), int(r["well"])
            self.spectra[w][f] = [float(r["f%d" % k]) for k in range(1, 5)]
            self.words[f] = round(float(r["temperature"]) * 10)
        self.dyes = dyes

    # Least squares of each frame's four filter readings on the normalised
    # pure-dye spectra of the well's dyes.
    def multicomponent(self, well):
        names = []
        for _, reporter in self.setup[well]["slots"]:
            if reporter not in names:
                names.append(reporter)
        names.append(PASSIVE)
        m = np.zeros((4, len(names)))
        for j, name in enumerate(names):
            col = np.where(self.dyes[name] > 0, self.dyes[name], 0.0)
            top = max(col.max(), 0.0)
            if top not in (0.0, 1.0):
                col = col / top
            m[:, j] = col
        r = self.spectra[well] @ np.linalg.pinv(m).T
        return {name: r[:, j] for j, name in enumerate(names)}

    @staticmethod
    def normalise(r, p, melt):
        out = r.copy()
        ok = (p != 0) if melt else ((p != 0) & (p != 1))
        out[ok] = r[ok] / p[ok]
        return out


# ------------------------------------------------------------------ automatic

def noise_status(y):
    smooth = convolve(y, savgol(3, 3, 0, 2))
    resid = y - smooth
    part_y = y[3:len(y) - 3]
    part_r = resid[3:len(y) - 3]
    mean = part_y.mean()
    if mean == 0:
        return NOISY
    n = len(part_r)
    s, sq = part_r.sum(), (part_r ** 2).sum()
    dev = math.sqrt((sq - s * s / n) / (n - 1)) if n > 1 and sq > s * s / n else 0.0
    cv = 100.0 * dev / mean
    close_call(cv, 10.0, "noise test")
    return 0 if 0 < cv <= 10 else NOISY


def exponential_start(y):
    n = len(y)
    d2 = convolve(y, savgol(3, 3, 2, 2))
    s2 = convolve(d2, savgol(3, 3, 0, 2))
    peak = np.zeros(n)
    for i in range(1, n - 1):
        if s2[i] >= s2[i - 1] and y[i] > y[i - 1] and s2[i] >= s2[i + 1] and y[i + 1] > y[i]:
            if abs(s2[i]) > 0.001:
                peak[i] = s2[i]
            else:
                close_call(abs(s2[i]), 0.001, "peak tolerance")
    if not peak.any():
        return n - 1, n, False
    flag = True
    positive = peak > 0
    p = int(np.argmax(np.where(positive, peak, -np.inf))) if positive.any() else 0
    top = peak[p]
    for i in range(p + 1, n):
        if peak[i] > 0.8 * top:
            p = i
        elif peak[i] != 0:
            close_call(peak[i], 0.8 * top, "later peak")
    if peak[p] < 0:
        flag, p = False, n - 1
    if p > 0:
        step = y[p] - y[p - 1]
        close_call(step, 0.01, "rise step")
        if step <= 0.01 or p <= 2:
            e = p
        else:
            e = 2
            for j in range(p - 1, 1, -1):
                close_call(y[j] - y[j - 1], 0.01, "rise step")
                if y[j] - y[j - 1] <= 0.01:
                    e = j
                    break
    else:
        e = n - 1
    return min(max(e, 0), n - 1), min(max(p + 1, 0), n - 1), flag


def amplification_cycles(n, melt_start):
    """The values of a curve of n that are cycles, before the melting start."""
    return min(melt_start, n) if melt_start > 0 else n


def auto_baseline(y, search, variable_width):
    if search < 3 and search < len(y):
        return fallback(y)
    e, _, flag = exponential_start(y[:search])
    b = e - BACKUP
    if not flag:
        c = line_fit(range(1, b + 1), y[:b])
        return fit_subtract(y, c), (1, b)
    if b - 1 >= MIN_FULL:
        cubic = line_fit(range(1, b + 1), y[:b], order=4)
        if variable_width:
            for w in range(1, b - SCAN_STOP + 1):
                xs = np.arange(w, b + 1, dtype=float)
                cx = evaluate(cubic, xs)
                line = line_fit(xs, cx)
                msd = ((evaluate(line, xs) - cx) ** 2).sum() / (b - w) if b > w else 0.0
                close_call(msd, 0.005, "baseline window")
                if msd <= 0.005:
                    return fit_subtract(y, line), (w, b)
            if b - SCAN_STOP <= 0:
                return fallback(y)
        w = b - FIXED_WIDTH
        xs = np.arange(w, b + 1, dtype=float)
        line = line_fit(xs, evaluate(cubic, xs))
        return fit_subtract(y, line), (w, b)
    if b - 1 > 4:
        return y - y[1:b + 1].mean(), (1, b)
    return fallback(y)


def auto_threshold(curves, melt_start):
    """curves: delta Rn of the qualifying wells in well order."""
    a, b = [], []
    for y in curves:
        c = amplification_cycles(len(y), melt_start)
        if c < 3 and c < len(y):
            continue
        e, p1, _ = exponential_start(y[:c])
        a.append(y[p1 - 1])
        b.append(y[e - 1])
    for _ in curves:
        if not a and not b:
            break
        small = min(a) if a else float("inf")
        large = max(b) if b else 0.0
        close_call(large, small, "largest B against smallest A")
        close_call(large, 0.1, "largest B against 0.1")
        close_call(small, 0.05, "smallest A against 0.05")
        if a and large <= small and large <= 0.1 and small >= 0.05:
            return small if small < 10000.0 else None
        if a:
            a.pop(a.index(small))
        if b:
            b.pop(b.index(large))
    return None


# ------------------------------------------------------------------ Cts

def well_ct(y, start, end, threshold, status, backward):
    if status == NOISY:
        return NO_CT, NOISY
    ct = None
    for i in range(max(start, 1), end):
        # The automatic threshold is itself one curve's value: that value
        # equals it exactly in both models, which is no close call.
        if y[i] != threshold:
            close_call(y[i], threshold, "crossing")
        if y[i] > threshold and y[i - 1] <= threshold:
            ct = (i + 1) - (y[i] - threshold) / (y[i] - y[i - 1])
            break
    if ct is None and backward:
        for i in range(min(start, len(y) - 1), 0, -1):
            if y[i] > threshold and y[i - 1] <= threshold:
                return (i + 1) - (y[i] - threshold) / (y[i] - y[i - 1]), 0
    if ct is None or ct < 0 or ct >= end:
        return NO_CT, NO_CROSSING
    return ct, 0


# ------------------------------------------------------------------ melting

def melt_peak(rn, melt_start, frames, words):
    points = frames - melt_start - 10
    if points < 1 or rn[melt_start] == 0:
        return None, None
    d = np.zeros(points)
    temps = np.zeros(points)
    for i in range(points):
        c = melt_start + 5 + i
        d[i] = -np.dot(rn[c - 5:c + 6], DERIV11)
        temps[i] = words[c] * 0.1
    m, best = 0, 0.0
    for i in range(9, points - 10):
        if d[i] > best:
            if best > 0:
                close_call(d[i], best, "melting peak")
            m, best = i, d[i]
    return temps[m], d


# ------------------------------------------------------------------ the whole

def analyse(run):
    """Everything the engine stores for a finished run, in double precision."""
    result = {"ct": {}, "status": {}, "threshold": {}, "window": {}, "tm": {}, "deriv": {}, "rn": {}}
    delta = {}
    for well, info in sorted(run.setup.items()):
        if info["omitted"]:
            continue
        mc = run.multicomponent(well)
        for slot, (det, reporter) in enumerate(info["slots"]):
            s = run.settings[det]
            rn = run.normalise(mc[reporter], mc[PASSIVE], melt=False)
            status = 0
            if s["autobaseline"] == "1" or s["autoct"] == "1":
                cycles = amplification_cycles(len(rn), run.search_start)
                status = noise_status(rn[:cycles])
                if status == 0:
                    dy, window = auto_baseline(rn, cycles, run.variable_width)
                else:
                    dy, window = fallback(rn)
                result["window"][(well, det)] = window
            else:
                start, end = int(s["start"]), int(s["end"])
                c = line_fit(range(start, end + 1), rn[start - 1:end])
                dy = fit_subtract(rn, c)
            delta[(well, det)] = dy
            result["rn"][(well, det)] = dy
            result["status"][(well, slot)] = status
            tm, d = melt_peak(run.normalise(mc[reporter], mc[PASSIVE], melt=True), run.melt_start, run.frames,
                              run.words)
            result["tm"][(well, slot)] = tm
            result["deriv"][(well, det)] = d
    for det, s in run.settings.items():
        threshold = float(s["threshold"])
        automatic = s["autobaseline"] == "1" or s["autoct"] == "1"
        if automatic:
            curves = [delta[(w, det)] for w, info in sorted(run.setup.items())
                      if not info["omitted"] and not info["ntc"]
                      and result["status"][(w, [d for d, _ in info["slots"]].index(det))] == 0]
            found = auto_threshold(curves, run.search_start) if curves else None
            if found is not None:
                threshold = found
        result["threshold"][det] = threshold
        end_of_window = int(s["end"])
        for well, info in sorted(run.setup.items()):
            if info["omitted"]:
                continue
            slot = [d for d, _ in info["slots"]].index(det)
            start = end_of_window
            if automatic and (well, det) in result["window"]:
                start = end_of_window = result["window"][(well, det)][1]
            ct, status = well_ct(delta[(well, det)], start, run.cycles, threshold,
                                 result["status"][(well, slot)], backward=not automatic)
            result["ct"][(well, slot)] = ct
            result["status"][(well, slot)] = status
    return result


def compare(folder):
    run = Run(folder)
    try:
        ref = analyse(run)
    except Fragile as e:
        return ["%s: the fixture holds a decision too close to call (%s)" % (folder, e)]
    bad = []
    for r in rows(folder + "/thresholds.csv"):
        mine, theirs = ref["threshold"][r["detector"]], float(r["threshold"])
        if abs(mine - theirs) > 1e-5 * max(abs(mine), 1e-12):
            bad.append("threshold %s: engine %.9g reference %.9g" % (r["detector"], theirs, mine))
    for r in rows(folder + "/cts.csv"):
        key = (int(r["well"]), int(r["slot"]))
        if key not in ref["ct"]:
            continue
        ct, status = float(r["ct"]), int(r["status"])
        if status != ref["status"][key]:
            bad.append("status well %d slot %d: engine %d reference %d" % (key + (status, ref["status"][key])))
        if abs(ct - ref["ct"][key]) > 1e-3:
            bad.append("Ct well %d slot %d: engine %.6f reference %.6f" % (key + (ct, ref["ct"][key])))
    for r in rows(folder + "/baselines.csv"):
        key = (int(r["well"]), r["detector"])
        if key in ref["window"] and (int(r["start"]), int(r["end"])) != tuple(ref["window"][key]):
            bad.append("baseline window well %d %s: engine %s-%s reference %s" %
                       (key + (r["start"], r["end"], ref["window"][key])))
    for r in rows(folder + "/rn.csv"):
        key = (int(r["well"]), r["detector"])
        mine = ref["rn"][key][int(r["cycle"]) - 1]
        if abs(float(r["value"]) - mine) > 1e-3 * max(1.0, abs(mine)):
            bad.append("delta Rn well %d %s cycle %s: engine %s reference %.6g" % (key + (r["cycle"], r["value"], mine)))
            break
    for r in rows(folder + "/melt.csv"):
        d = ref["deriv"].get((int(r["well"]), r["detector"]))
        i = int(r["point"])
        if d is None or i >= len(d) or abs(float(r["derivative"]) - d[i]) > 1e-5 + 1e-4 * abs(d[i]):
            bad.append("melting derivative well %s %s point %d: engine %s reference %s" %
                       (r["well"], r["detector"], i, r["derivative"], None if d is None or i >= len(d) else d[i]))
            break
    tm_lines = []
    if os.path.exists(folder + "/tm.csv"):
        with open(folder + "/tm.csv") as f:
            tm_lines = [line.strip() for line in f if line.startswith(" , ")]
    expected = []
    for well, info in sorted(run.setup.items()):
        for slot in range(len(info["slots"])):
            tm = ref["tm"].get((well, slot))
            if tm is not None:
                expected.append(", %d, %.6f" % (well, tm))
    got = [line for line in tm_lines]
    if len(got) != len(expected) or any(abs(float(g.split(",")[2]) - float(e.split(",")[2])) > 1e-3 or
                                        g.split(",")[1].strip() != e.split(",")[1].strip()
                                        for g, e in zip(got, expected)):
        bad.append("tm.csv: engine %s reference %s" % (got[:4], expected[:4]))
    return ["%s: %s" % (folder, b) for b in bad]


def main(argv):
    global CHECK_MARGINS
    if len(argv) > 1 and argv[1] == "--time":
        CHECK_MARGINS = False
        for folder in argv[2:]:
            analyse(Run(folder))
        return 0
    problems = []
    for folder in argv[1:]:
        problems += compare(folder)
    for p in problems[:40]:
        print(p)
    print("reference: %d folder(s), %d difference(s)" % (len(argv) - 1, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
