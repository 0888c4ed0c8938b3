/*
 * Times CMatrix::PseudoInverse on matrices filled once, before the timed loop.
 */
#include "Baselib.h"

#include <benchmark/benchmark.h>

#include <memory>

// The multicomponent model: filters x dyes (4 x 5) and a wider 5 x 12.
static void BM_PseudoInverse(benchmark::State& state)
{
    const long rows = state.range(0), cols = state.range(1);
    CMatrix m(rows, cols);
    // Indices start at 1: cell (1, 1) gets 10/11 + 1, about 1.91.
    for (long i = 1; i <= rows; ++i)
        for (long j = 1; j <= cols; ++j)
            m.SetAt(i, j, static_cast<float>((i * 7 + j * 3) % 11) / 11.0f + (i == j ? 1.0f : 0.0f));
    for (auto _ : state) {
        // The unique_ptr deletes each result inside the loop, so freeing it is timed too.
        std::unique_ptr<CMatrix> p(m.PseudoInverse());
        benchmark::DoNotOptimize(p->m_pRows);
    }
}
BENCHMARK(BM_PseudoInverse)->Args({4, 5})->Args({5, 12});
