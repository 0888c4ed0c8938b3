orvex_add_bench(bench_presentation SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_presentation.cpp LIBS qz orvexframework)
