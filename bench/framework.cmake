orvex_add_bench(bench_framework SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_framework.cpp LIBS orvexframework)
