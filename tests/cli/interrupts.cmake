# The interrupt watch of the command line, in a test program of its own: it sends interrupts
# to itself. Under Wine it gets a console of its own for them, which Wine shows as a window.
add_executable(interrupts_tests
  interrupts_test.cpp
  platform/${QUARIX_PLATFORM}/interrupt_sender_${QUARIX_PLATFORM}.cpp
)
if(QUARIX_PLATFORM STREQUAL "linux")
  target_sources(interrupts_tests PRIVATE platform/linux/interrupts_linux_test.cpp)
endif()
target_link_libraries(interrupts_tests PRIVATE quarix_console GTest::gtest_main)
quarix_warnings(interrupts_tests)
quarix_discover_tests(interrupts_tests)
