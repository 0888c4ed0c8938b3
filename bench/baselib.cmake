orvex_add_bench(bench_baselib SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_baselib.cpp LIBS Baselib)
