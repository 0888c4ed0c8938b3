find_package(Qt6 REQUIRED COMPONENTS Gui)
orvex_add_bench(bench_chart SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_chart.cpp $<TARGET_OBJECTS:tdgrender>
  LIBS tdgapi Qt6::Gui orvexatomicfile)
