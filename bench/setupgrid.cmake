orvex_add_bench(bench_setupgrid SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_setupgrid.cpp LIBS orvexsetup orvexgrid orvexframework)
