orvex_add_bench(bench_studies SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_studies.cpp LIBS KVR2File)
