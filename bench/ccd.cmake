orvex_add_bench(bench_ccdlink SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ccdlink.cpp LIBS ccdlink orvexusb orvexclock)
