# The analysis engine on whole runs, built by the engine tests' own plate
# builder (kxtestsupport) so that bench/reference_timing.py times the numpy
# reference on the same inputs.
orvex_add_bench(bench_analysis
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_analysis.cpp
  LIBS kxtestsupport kx orvexutil orvexclock)
