# The least-squares fits the baselines run hundreds of times per plate.
orvex_add_bench(bench_matrix SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_matrix.cpp LIBS orvexmatrix)
