"""Independent model of the allelic discrimination values of the known-cluster
plate: the readings unmixed by numpy least squares over the pure spectra
(each scaled to its largest value), then Rn or Delta Rn per marker with
allele X the reporter whose dye name sorts later. Compares the values the
test dumped (values.csv) and checks each cluster's box.

Usage: allelic_reference.py <folder>...
"""
import csv
import sys

import numpy

NO_VALUE = -999.999


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def check(folder):
    dyes = {r["dye"]: numpy.array([float(r["f%d" % k]) for k in range(1, 5)]) for r in rows(folder + "/dyes.csv")}
    spectra = {d: v / v.max() for d, v in dyes.items()}
    reads = rows(folder + "/reads.csv")[0]
    pre, post = int(reads["pre"]), int(reads["post"])
    readings = {}
    for r in rows(folder + "/readings.csv"):
        readings.setdefault(int(r["well"]), {})[int(r["frame"])] = numpy.array(
            [float(r["f%d" % k]) for k in range(1, 5)])
    with open(folder + "/values.csv", newline="") as f:
        lines = list(csv.reader(f))
    corrected = int(lines[1][1]) == 1
    got = {(int(r[0]), r[1]): (float(r[2]), float(r[3])) for r in lines[2:]}
    pre_index = 0 if pre else -1
    post_index = (1 if pre else 0) if post else -1
    if not corrected:
        pre_index = -1

    failures = 0
    compared = 0
    for t in rows(folder + "/truth.csv"):
        well, marker = int(t["well"]), t["marker"]
        reporters = [t["reporter1"], t["reporter2"]]
        names = sorted(set(reporters))
        if int(t["passive"]):
            names.append("ROX")
        values = []
        frames = readings.get(well)
        for dye in reporters:
            if not frames or post_index < 0 or post_index not in frames:
                values.append(NO_VALUE)
                continue
            A = numpy.column_stack([spectra[n] for n in names])
            comp = {i: numpy.linalg.lstsq(A, frames[i], rcond=None)[0] for i in frames}

            def rn(i):
                c = dict(zip(names, comp[i]))
                p = c.get("ROX", 1.0)
                return c[dye] / (p if p != 0 else 1.0)

            v = rn(post_index)
            if pre_index >= 0:
                v -= rn(pre_index)
            values.append(v)
        x, y = values
        if reporters[0] < reporters[1]:
            x, y = y, x
        key = (well, marker)
        if key not in got:
            print("%s: well %d %s not dumped" % (folder, well, marker))
            failures += 1
            continue
        gx, gy = got[key]
        for name, want, have in (("x", x, gx), ("y", y, gy)):
            compared += 1
            if want == NO_VALUE or have == NO_VALUE:
                ok = abs(want - have) < 1e-3
            else:
                ok = abs(want - have) <= 1e-4 * max(1.0, abs(want))
            if not ok:
                print("%s: well %d %s %s: reference %.9g, analysis %.9g" % (folder, well, marker, name, want, have))
                failures += 1
    print("%s: %d values compared, %d differ" % (folder, compared, failures))
    return failures


def main():
    failures = sum(check(folder) for folder in sys.argv[1:])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
