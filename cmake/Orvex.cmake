# orvex_add_tests(<target> LABEL <module> SOURCES <files...> LIBS <libs...> [QT]
#                 [LONG <test names...> LONG_TIMEOUT <seconds>])
# One GoogleTest program per module, run through CTest with the module label.
# QT selects the main that creates an offscreen QApplication. Every test may
# run ORVEX_TEST_TIMEOUT seconds, so that a hang fails in minutes with the
# test named; the tests named in LONG (whole runs of the instrument) may run
# LONG_TIMEOUT seconds. A parameterized test is named as CTest lists it
# ("Rows.Name/Case  # GetParam() = Case"). (A slow machine configures a longer
# ORVEX_TEST_TIMEOUT, and the LONG bounds grow in proportion; the tests' own
# real-time budgets follow ORVEX_TEST_TIME_SCALE, see TestEnvironment.h, and
# scripts/test derives ORVEX_TEST_TIMEOUT from it.)
set(ORVEX_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may run before CTest stops it as hung")
option(ORVEX_UNITY_TESTS "Compile each test program's sources in batches" ON)
set(ORVEX_UNITY_BATCH 12 CACHE STRING "Sources of a test program compiled together")

function(orvex_add_tests target)
  cmake_parse_arguments(T "QT" "LABEL;LONG_TIMEOUT" "SOURCES;LIBS;LONG" ${ARGN})
  if(NOT ORVEX_BUILD_TESTS)
    return()
  endif()
  add_executable(${target} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${target} PRIVATE orvextest_qtmain)
  else()
    target_link_libraries(${target} PRIVATE orvextest_main)
  endif()
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(ORVEX_UNITY_TESTS)
    # A test program's sources share the heavy headers (GoogleTest, Qt):
    # compiled a batch at a time, those are parsed once a batch, not once a
    # file, which halves what a build with tests costs.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVEX_UNITY_BATCH})
  endif()
  if(ORVEX_SANITIZE AND ORVEX_SANITIZE_DEBUG_OPTIONS)
    # The programs' own sources are most of what a sanitized build compiles,
    # and little of what its tests spend their time in (the code under test
    # and the fixtures' libraries keep -O1): they compile fastest at -O0.
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
  # Listing the tests of a sanitized program on a busy machine takes a while.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${ORVEX_TEST_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=halt_on_error=1:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  if(T_LONG)
    # Read after the listed tests exist; a name the run filtered out is no error.
    math(EXPR long "(${T_LONG_TIMEOUT} * ${ORVEX_TEST_TIMEOUT} + 299) / 300")
    set(lines "")
    foreach(name IN LISTS T_LONG)
      string(APPEND lines "set_tests_properties([=[${name}]=] PROPERTIES TIMEOUT ${long})\n")
    endforeach()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_long.cmake "${lines}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_long.cmake)
  endif()
endfunction()

if(ORVEX_BUILD_TESTS)
  include(GoogleTest)
endif()

# orvex_add_plugin_module(<target> KIND <Applications|Instruments> SOURCES <files...>
#                         [LIBS <libs...>] [OUTPUT_NAME <name>] [OUTPUT_DIRECTORY <dir>] [NO_INSTALL])
# A plug-in the program loads at run time: a MODULE library without prefix,
# suffix ".so", built into Plug-ins/<KIND> beside the program and installed
# there, finding the program's libraries two folders up. Test modules pass
# OUTPUT_DIRECTORY (a folder of their own) and NO_INSTALL.
set(ORVEX_INSTALL_BINDIR "bin" CACHE STRING "Where the program and its plug-in folders are installed")
include(${CMAKE_CURRENT_LIST_DIR}/OrvexVersion.cmake)

function(orvex_add_plugin_module target)
  cmake_parse_arguments(P "NO_INSTALL" "KIND;OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  if(NOT P_KIND MATCHES "^(Applications|Instruments)$")
    message(FATAL_ERROR "orvex_add_plugin_module(${target}): KIND must be Applications or Instruments")
  endif()
  add_library(${target} MODULE ${P_SOURCES})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  orvex_stamp_version(${target})
  if(NOT P_OUTPUT_DIRECTORY)
    set(P_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/Plug-ins/${P_KIND})
  endif()
  if(NOT P_OUTPUT_NAME)
    set(P_OUTPUT_NAME ${target})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${P_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    BUILD_RPATH "$ORIGIN/../..;${CMAKE_BINARY_DIR}/bin"
    INSTALL_RPATH "$ORIGIN/../..")
  if(NOT P_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${ORVEX_INSTALL_BINDIR}/Plug-ins/${P_KIND})
  endif()
endfunction()

# orvex_install_shared_libraries(<module folders...>)
# Installs every shared library that the folders themselves define (not
# their tests' folders) into the program's folder.
function(orvex_install_shared_libraries)
  foreach(module IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${module}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${module} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        install(TARGETS ${target} LIBRARY DESTINATION ${ORVEX_INSTALL_BINDIR})
      endif()
    endforeach()
  endforeach()
endfunction()
