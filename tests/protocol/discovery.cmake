# Discovery tests: searches through 127.0.0.1 against simulated devices linked in, on every
# platform (under Wine for the Windows build); on Linux also quarix-cli and quarix-devsim
# end to end, and a PC with two interfaces in network namespaces the test makes itself.
add_executable(discovery_tests
  discovery_wire_test.cpp
  discovery_test.cpp
  platform/${QUARIX_PLATFORM}/discovery_host_${QUARIX_PLATFORM}.cpp
)
target_link_libraries(discovery_tests PRIVATE quarix_devsim quarix_protocol quarix_net
                      GTest::gtest_main)
target_include_directories(discovery_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
quarix_warnings(discovery_tests)
add_test(NAME discovery_tests COMMAND discovery_tests)
set(discovery_test_names discovery_tests)

if(QUARIX_PLATFORM STREQUAL "posix")
  add_executable(discovery_process_tests discovery_cli_test.cpp)
  target_link_libraries(discovery_process_tests PRIVATE quarix_devsim quarix_protocol quarix_net
                        GTest::gtest_main)
  target_compile_definitions(discovery_process_tests PRIVATE
    QUARIX_CLI="$<TARGET_FILE:quarix-cli>"
    QUARIX_DEVSIM="$<TARGET_FILE:quarix-devsim>"
  )
  add_dependencies(discovery_process_tests quarix-cli quarix-devsim)
  quarix_warnings(discovery_process_tests)
  add_test(NAME discovery_process_tests COMMAND discovery_process_tests)

  add_executable(discovery_netns_tests
    discovery_netns_test.cpp
  )
  target_link_libraries(discovery_netns_tests PRIVATE quarix_devsim quarix_protocol quarix_net
                        quarix_test_netns GTest::gtest_main)
  quarix_warnings(discovery_netns_tests)
  add_test(NAME discovery_netns_tests COMMAND discovery_netns_tests)
  list(APPEND discovery_test_names discovery_process_tests discovery_netns_tests)
endif()

# Searches on one host share the reply port 54361; they must not run side by side.
set_tests_properties(${discovery_test_names} PROPERTIES TIMEOUT 300
                     RESOURCE_LOCK quarix_discovery_reply_port)
