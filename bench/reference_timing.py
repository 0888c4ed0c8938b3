#!/usr/bin/python3
"""Times the engine (bench_analysis) against the numpy reference on the same
inputs and prints both times and their ratio.

    bench/reference_timing.py [BUILD]      BUILD: the benchmark build folder
                                           (default build-bench, made by
                                           scripts/bench)

The study's reference time is that of its ten plates analysed one by one
(each with its own threshold): the same per-well work as the engine's study.
Both wall-clock and CPU times are given: on a shared machine the wall clock
also counts the time other programs take the processor away.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "analysis", "tests", "reference"))
import kx_reference  # noqa: E402  (exits 77 without numpy)


def engine_times(program):
    out = subprocess.run([program, "--benchmark_format=json", "--benchmark_filter=BM_FiveCalls/.*/diag:0|BM_TenPlateStudy"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        times[b["name"]] = (b["real_time"] * scale, b["cpu_time"] * scale)
    return times


def reference_time(folders, repeats=3):
    """The best wall-clock and the best CPU time of the repeats."""
    kx_reference.CHECK_MARGINS = False
    runs = [kx_reference.Run(f) for f in folders]  # reading the inputs is not timed
    best, best_cpu = float("inf"), float("inf")
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        for run in runs:
            kx_reference.analyse(run)
        best = min(best, time.perf_counter() - start)
        best_cpu = min(best_cpu, time.process_time() - start_cpu)
    return best, best_cpu


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build-bench")
    program = os.path.join(build, "bench", "bench_analysis")
    if not os.access(program, os.X_OK):
        print("no %s: run scripts/bench first" % program)
        return 1
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program], check=True, env=dict(os.environ, ORVEX_BENCH_WRITE=folder))
        engine = engine_times(program)
        study = sorted(os.path.join(folder, "study", p) for p in os.listdir(os.path.join(folder, "study")))
        cases = [
            ("96 wells, five calls", engine["BM_FiveCalls/wells:96/diag:0"], [os.path.join(folder, "plate96")]),
            ("384 wells, five calls", engine["BM_FiveCalls/wells:384/diag:0"], [os.path.join(folder, "plate384")]),
            ("10-plate study", engine["BM_TenPlateStudy"], study),
        ]
        print("%-24s %12s %14s %8s %16s %14s %8s" % ("case", "engine (ms)", "numpy (ms)", "ratio",
                                                     "engine CPU (ms)", "numpy CPU (ms)", "ratio"))
        for name, (seconds, cpu), folders in cases:
            ref, ref_cpu = reference_time(folders)
            print("%-24s %12.2f %14.2f %7.1fx %16.2f %14.2f %7.1fx" % (name, seconds * 1e3, ref * 1e3, ref / seconds,
                                                                     cpu * 1e3, ref_cpu * 1e3, ref_cpu / cpu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
