# The document's Spectra and Rn exports on a 384-well run against plain
# fprintf loops of the same lines.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orvex_add_bench(bench_hubexport
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_hubexport.cpp
  LIBS orvexhub kxtestsupport orvextesting KVR2File Qt6::Widgets)
