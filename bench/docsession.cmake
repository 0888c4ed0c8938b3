# A program session opening, analysing and closing the same run document
# through the document hub, on the engine tests' plate builder's run.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orvex_add_bench(bench_docsession
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_docsession.cpp
  LIBS orvexhub kxtestsupport orvextesting KVR2File kx Qt6::Widgets)
# The document hub finds the application plug-ins beside the program: the
# session runs as the program in the build's bin folder would.
target_compile_definitions(bench_docsession PRIVATE ORVEX_BENCH_PROGRAM="${CMAKE_BINARY_DIR}/bin/OrvexK4Q")
add_dependencies(bench_docsession Quantification)
