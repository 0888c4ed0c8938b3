find_package(TIFF REQUIRED)
orvex_add_bench(bench_tiff SOURCES ${CMAKE_CURRENT_LIST_DIR}/tiff_bench.cpp LIBS camera_image TIFF::TIFF)
orvex_add_bench(bench_mask SOURCES ${CMAKE_CURRENT_LIST_DIR}/mask_bench.cpp LIBS camera_image)
