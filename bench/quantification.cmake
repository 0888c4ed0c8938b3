# The quantification on the engine tests' standards plate (384 wells), built
# by the engine tests' own plate builder as bench_analysis builds it.
find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orvex_add_bench(bench_quantification
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_quantification.cpp
          ${CMAKE_SOURCE_DIR}/analysis/tests/EngineFixtures.cpp
          ${CMAKE_SOURCE_DIR}/analysis/tests/EndToEndPlate.cpp
          ${CMAKE_SOURCE_DIR}/platform/testing/TestSupport.cpp
  LIBS quantification kx orvexutil orvexclock orvexbus orvexpresenter GTest::gtest Qt6::Widgets)
target_include_directories(bench_quantification PRIVATE ${CMAKE_SOURCE_DIR}/analysis/tests
  ${CMAKE_SOURCE_DIR}/platform/testing)
