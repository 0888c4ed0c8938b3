# The plus/minus plate with an internal control (apps/testsupport's
# plate-read builder): its analysis and its printed report.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orvex_add_bench(bench_posneg
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_posneg.cpp ${CMAKE_CURRENT_LIST_DIR}/ReportPrint.cpp
  LIBS posneg aptestsupport kx orvexutil Qt6::Widgets)
