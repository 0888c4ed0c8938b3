# The analysis a run makes after each new frame, on the engine tests' own
# run builder (kxtestsupport).
orvex_add_bench(bench_frameanalysis
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_frameanalysis.cpp
  LIBS kxtestsupport kx orvexutil orvexclock)
