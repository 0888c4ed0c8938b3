# The quantification on the engine tests' standards plate (384 wells), built
# by the engine tests' own plate builder (kxtestsupport).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orvex_add_bench(bench_quantification
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_quantification.cpp
  LIBS quantification kxtestsupport kx orvexutil orvexclock Qt6::Widgets)
