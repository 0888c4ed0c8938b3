# The quantification Report tab's table on a 384-well plate of four
# detectors against a plain QTableView; the printed report of a 96-well one.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orvex_add_bench(bench_quantreport
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_quantreport.cpp ${CMAKE_CURRENT_LIST_DIR}/ReportPrint.cpp
  LIBS quantification kxtestsupport orvextesting orvexutil Qt6::Widgets)
