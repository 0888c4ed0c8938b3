orvex_add_bench(bench_marten2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_marten2.cpp LIBS martenkt)
# The whole simulated run, driven by the run bench of the instrument's tests.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
orvex_add_bench(bench_marten2_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_marten2_run.cpp
  LIBS marten2runbench Qt6::Widgets)
add_dependencies(bench_marten2_run simulation_files)
target_compile_definitions(bench_marten2_run PRIVATE MARTEN2_SIMULATION_DIR="${CMAKE_BINARY_DIR}/bin/Simulation")
# A scaled simulated run on the real clock with the real status panel.
orvex_add_bench(bench_scaledrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_scaledrun.cpp
  LIBS marten2runbench martenpanel Qt6::Widgets)
add_dependencies(bench_scaledrun simulation_files)
target_compile_definitions(bench_scaledrun PRIVATE MARTEN2_SIMULATION_DIR="${CMAKE_BINARY_DIR}/bin/Simulation")
