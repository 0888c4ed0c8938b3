# The analysis engine on whole runs, built by the engine tests' own plate
# builder (and the test support it stands on, which a benchmark build does
# not otherwise make) so that bench/reference_timing.py times the numpy
# reference on the same inputs.
find_package(GTest REQUIRED)
orvex_add_bench(bench_analysis
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_analysis.cpp
          ${CMAKE_SOURCE_DIR}/analysis/tests/EngineFixtures.cpp
          ${CMAKE_SOURCE_DIR}/analysis/tests/EndToEndPlate.cpp
          ${CMAKE_SOURCE_DIR}/platform/testing/TestSupport.cpp
  LIBS kx orvexutil orvexclock orvexbus orvexpresenter GTest::gtest)
target_include_directories(bench_analysis PRIVATE ${CMAKE_SOURCE_DIR}/analysis/tests ${CMAKE_SOURCE_DIR}/platform/testing)
