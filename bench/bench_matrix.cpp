#include "CMNCurveFit.h"
#include "CMNMatrix.h"

#include <benchmark/benchmark.h>

namespace {

// A baseline-like reading: a slow drift with a little deterministic noise.
double Reading(int cycle)
{
    return 1.2 + 0.004 * cycle - 0.0001 * cycle * cycle + 0.003 * ((cycle * 7919) % 13 - 6) / 6.0;
}

// The same design matrix a cubic fit over `rows` cycles builds.
CMNMatrix Design(int rows, int columns)
{
    CMNMatrix a(rows, columns);
    for (int i = 0; i < rows; ++i) {
        double power = 1.0;
        for (int j = 0; j < columns; ++j, power *= i + 1)
            a[i][j] = power;
    }
    return a;
}

// A fresh fit per well as the automatic baseline makes it: add the points,
// fit, then evaluate once per frame of a 40-cycle run.
void FitAndSubtract(benchmark::State& state, int order, int points)
{
    for (auto _ : state) {
        CMNCurveFit fit(order);
        for (int x = 1; x <= points; ++x)
            fit.AddPoint(x, Reading(x));
        benchmark::DoNotOptimize(fit.Fit());
        double sum = 0.0;
        for (int frame = 1; frame <= 40; ++frame)
            sum += fit.Evaluate(frame);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_CubicFit15(benchmark::State& state) { FitAndSubtract(state, 4, 15); }
BENCHMARK(BM_CubicFit15);

void BM_LineFit8(benchmark::State& state) { FitAndSubtract(state, 2, 8); }
BENCHMARK(BM_LineFit8);

// Refitting one object: the variable-width scan clears and refills a line.
void BM_LineRefit8(benchmark::State& state)
{
    CMNCurveFit fit(2);
    for (auto _ : state) {
        fit.ClearPoints();
        for (int x = 1; x <= 8; ++x)
            fit.AddPoint(x, Reading(x));
        benchmark::DoNotOptimize(fit.Fit());
    }
}
BENCHMARK(BM_LineRefit8);

void BM_PseudoInverse15x4(benchmark::State& state)
{
    const CMNMatrix a = Design(15, 4);
    for (auto _ : state) {
        CMNMatrix p = a.PseudoInverse();
        benchmark::DoNotOptimize(p[0][0]);
    }
}
BENCHMARK(BM_PseudoInverse15x4);

void BM_Inverse4x4(benchmark::State& state)
{
    const CMNMatrix a = Design(15, 4);
    const CMNMatrix normal = a.Transpose().Multiply(a);
    for (auto _ : state) {
        CMNMatrix inv = normal.Inverse();
        benchmark::DoNotOptimize(inv[0][0]);
    }
}
BENCHMARK(BM_Inverse4x4);

} // namespace
