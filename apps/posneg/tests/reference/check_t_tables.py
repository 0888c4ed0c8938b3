"""Checks the plug-in's Student's t tables, as its GetStudentTValue answers
them (t_tables.csv: df,confidence,t for df 0 to 150), against critical
values computed here from the regularized incomplete beta function.

Usage: check_t_tables.py <folder>   (exit 1 on any difference)
"""
import csv
import sys

from student_t import CONFIDENCES, critical

# Rows the tables must hold exactly as printed.
TELLING = {
    1: (12.706205, 21.204949, 63.656741, 127.32134, 212.20502, 636.61925),
    2: (4.302653, 5.642778, 9.924843, 14.089047, 18.216314, 31.599055),
    10: (2.228139, 2.527484, 3.169273, 3.581406, 3.891955, 4.586894),
    30: (2.042273, 2.278262, 2.749996, 3.029798, 3.229646, 3.645959),
    100: (1.983972, 2.201497, 2.625891, 2.870652, 3.042176, 3.390491),
}


def main(folder):
    failures = []
    seen = set()
    with open(f"{folder}/t_tables.csv", newline="") as f:
        for row in csv.DictReader(f):
            df, confidence, t = int(row["df"]), float(row["confidence"]), float(row["t"])
            if confidence not in CONFIDENCES:
                if t != 0:
                    failures.append(f"unlisted confidence {confidence}: {t}")
                continue
            seen.add((df, confidence))
            if df < 1:
                expected, unit = 0.0, 0.0
            else:
                expected = critical(min(df, 100), confidence)
                unit = 1e-5 if expected > 100 else 1e-6
            if abs(t - expected) > unit * 1.0000001:
                failures.append(f"df {df} at {confidence}: {t}, expected {expected:.7f}")
            if df in TELLING and t != TELLING[df][CONFIDENCES.index(confidence)]:
                failures.append(f"telling row df {df} at {confidence}: {t}")
    stored = sum(1 for df, c in seen if 1 <= df <= 100)
    if stored != 600:
        failures.append(f"{stored} table entries checked, not 600")
    for line in failures:
        print(line)
    print(f"{len(seen)} values checked, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
