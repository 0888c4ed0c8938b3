orvex_add_bench(bench_simulator SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_simulator.cpp LIBS orvexsimulator)
