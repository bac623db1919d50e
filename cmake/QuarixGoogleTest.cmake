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
# through scripts/lib/isolated, in a network of its own; under Wine through
# scripts/lib/wine-case, in a Wine slot of its own (CTest's resource "wine": a prefix with its
# own wineserver, display and network), so cases run side by side and share no port and no
# window's focus. Every case is labelled with its target's name (ctest -L). The option TIMED
# says the cases hold waits to their time limits: under Wine they run alone, since Wine
# programs starting beside them delay every wait (a one-second wait was seen to take more than
# two, and on a machine loaded far beyond its processors waits of cases in other slots failed).
# Further arguments are test properties for every case; a TIMEOUT among them replaces the
# default of 120 s. The parameters' values stay out of the names: printed as bytes they would
# be noise.
function(quarix_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TIMED" "" "")
  add_dependencies(quarix_test_programs ${target})
  if(CMAKE_CROSSCOMPILING)
    set(emulator ${PROJECT_SOURCE_DIR}/scripts/lib/wine-case)
    list(APPEND arg_UNPARSED_ARGUMENTS RESOURCE_GROUPS wine:1)
    if(arg_TIMED)
      list(APPEND arg_UNPARSED_ARGUMENTS RUN_SERIAL TRUE)
    endif()
  else()
    set(emulator ${PROJECT_SOURCE_DIR}/scripts/lib/isolated)
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${emulator})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 LABELS ${target} ${arg_UNPARSED_ARGUMENTS}
  )
endfunction()
