orvex_add_bench(bench_camera SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_bench.cpp
  LIBS MartenManagerEXT orvexsimulator orvexclock orvexutil orvexregistry camera_image ccdlink orvexframework Qt6::Widgets)
target_include_directories(bench_camera PRIVATE ${CMAKE_SOURCE_DIR}/camera)
