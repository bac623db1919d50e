# GoogleTest is built from Debian's source package by the toolchain in use,
# so the Windows tests link a mingw build of it.
set(QUARIX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${QUARIX_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${QUARIX_GTEST_SOURCE}; run scripts/deps")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${QUARIX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Every test program, for building what the tests run and no more (scripts/test).
add_custom_target(quarix_test_programs)

# Registers every GoogleTest case of target with CTest as a test of its own, so that each
# has its own time limit and a case that skips (GTEST_SKIP) is reported as skipped. The cases
# are listed when the tests run, not at build time: the Windows executables are listed under
# Wine (the cross-compiling emulator) in the test run's environment. Natively every case starts
# through scripts/lib/isolated, in a network of its own, so cases can run side by side.
# Every case is labelled with its target's name (ctest -L). Options, for what a case shares
# with the others where they all share one network and one display (under Wine):
#   DISCOVERY_PORTS  it searches or answers searches: the fixed discovery ports
#   OPENS_WINDOWS    it opens windows: the display and its focus
#   TIMED            it holds waits to their time limits: under Wine it runs alone, since
#                    the one wineserver, busy with the cases beside it, delays every wait (a
#                    one-second wait was seen to take more than two)
# Further arguments are test properties for every case; a TIMEOUT among them replaces the
# default of 120 s. The parameters' values stay out of the names: printed as bytes they would
# be noise.
function(quarix_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DISCOVERY_PORTS;OPENS_WINDOWS;TIMED" "" "")
  add_dependencies(quarix_test_programs ${target})
  set(locks "")
  if(CMAKE_CROSSCOMPILING)
    if(arg_DISCOVERY_PORTS)
      list(APPEND locks quarix_discovery_ports)
    endif()
    if(arg_OPENS_WINDOWS)
      list(APPEND locks quarix_display)
    endif()
    if(arg_TIMED)
      list(APPEND arg_UNPARSED_ARGUMENTS RUN_SERIAL TRUE)
    endif()
  else()
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 ${PROJECT_SOURCE_DIR}/scripts/lib/isolated)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 LABELS ${target} ${arg_UNPARSED_ARGUMENTS}
  )
  # The locks are set once the cases are known: PROPERTIES above cannot carry a list. Cases that
  # run one at a time start before the others (a high COST), which fill the slots beside them.
  if(locks)
    set(locks_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake)
    file(WRITE ${locks_file}
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS}\n"
      "                       PROPERTIES RESOURCE_LOCK \"${locks}\" COST 1000)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks_file})
  endif()
endfunction()
