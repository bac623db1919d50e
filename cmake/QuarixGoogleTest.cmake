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

# Registers every GoogleTest case of target with CTest as a test of its own, so that each
# has its own time limit and a case that skips (GTEST_SKIP) is reported as skipped. The cases
# are listed when the tests run, not at build time: the Windows executables are listed under
# Wine (the cross-compiling emulator) in the test run's environment. Further arguments are
# test properties for every case; a TIMEOUT among them replaces the default of 120 s. The
# parameters' values stay out of the names: printed as bytes they would be noise.
function(quarix_discover_tests target)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 ${ARGN}
  )
endfunction()
