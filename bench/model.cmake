orvex_add_bench(bench_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_model.cpp LIBS KVR2File)
orvex_add_bench(bench_model_acq SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_model_acq.cpp LIBS KVR2File)
