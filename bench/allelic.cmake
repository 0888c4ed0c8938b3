# The allelic discrimination of the known-cluster plate (apps/testsupport's
# plate-read builder): the engine's steps, the analysis, the export and the
# printed report.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orvex_add_bench(bench_allelic
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_allelic.cpp ${CMAKE_CURRENT_LIST_DIR}/ReportPrint.cpp
  LIBS allelic aptestsupport kx orvexutil Qt6::Widgets)
