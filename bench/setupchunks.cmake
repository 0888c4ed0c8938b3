orvex_add_bench(bench_setupchunks SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_setupchunks.cpp LIBS KVR2File)
