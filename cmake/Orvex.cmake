# orvex_add_tests(<target> LABEL <module> SOURCES <files...> LIBS <libs...> [QT])
# One GoogleTest program per module, run through CTest with the module label.
# QT selects the main that creates an offscreen QApplication.
function(orvex_add_tests target)
  cmake_parse_arguments(T "QT" "LABEL" "SOURCES;LIBS" ${ARGN})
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
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABEL}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=halt_on_error=1:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()

if(ORVEX_BUILD_TESTS)
  include(GoogleTest)
endif()
