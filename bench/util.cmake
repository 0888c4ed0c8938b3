orvex_add_bench(bench_util SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_util.cpp LIBS orvexutil)
