# The amplification viewer on a 384-well plate, built on the presentation
# tests' document and host (and the test support they stand on).
find_package(GTest REQUIRED)
orvex_add_bench(bench_amplification
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_amplification.cpp ${CMAKE_SOURCE_DIR}/platform/testing/TestSupport.cpp
  LIBS qz KVR2File orvexframework orvexutil orvexbus orvexpresenter GTest::gtest)
target_include_directories(bench_amplification PRIVATE ${CMAKE_SOURCE_DIR}/presentation/tests
  ${CMAKE_SOURCE_DIR}/platform/testing)
target_compile_definitions(bench_amplification PRIVATE QZ_CHART_DIR="$<TARGET_FILE_DIR:pgsdk32>")
