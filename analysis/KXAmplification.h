// Where a plate's amplification cycles end. A run whose profile ends with a
// melting stage keeps its melting readings in the same frames, after the last
// cycle, so every curve holds them too: whatever walks a curve as cycles
// (the baseline search, the noise test, the thresholds) stops where they
// begin.
#pragma once

class CXDispatch;

namespace kxcycles {

// A melting start that leaves fewer amplification cycles than this leaves no
// rise to search for: the fallback baseline and no automatic threshold.
inline constexpr int kFewestCycles = 3;

// The plate's first melting reading as the host answers it (the same answer
// for either parameter); -1 without a host. Any answer below 1 means the
// curves hold no melting readings.
int HostMeltingStart(CXDispatch* host, CXDispatch* sender);

// Of a curve of n values, the amplification cycles: the values before the
// melting start when it lies above 0, else all n; never more than n.
int AmplificationCycles(int n, int meltingStart);

// Whether a curve of n values cut to cycles amplification cycles still has
// a rise to look for: a melting start that leaves fewer than kFewestCycles
// does not; an uncut curve is judged as it always was.
bool EnoughCycles(int n, int cycles);

} // namespace kxcycles
