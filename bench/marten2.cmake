orvex_add_bench(bench_marten2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_marten2.cpp LIBS martenkt)
