# Discovery tests: searches through 127.0.0.1 against simulated devices linked in, on every
# platform (under Wine for the Windows build); on Linux also a PC with two interfaces in
# network namespaces the test makes itself.
add_executable(discovery_tests
  discovery_wire_test.cpp
  discovery_test.cpp
)
target_link_libraries(discovery_tests PRIVATE quarix_test_support quarix_test_main quarix_devsim
                      quarix_protocol quarix_net)
quarix_warnings(discovery_tests)
quarix_discover_tests(discovery_tests TIMED)

if(QUARIX_PLATFORM STREQUAL "linux")
  add_executable(discovery_netns_tests
    discovery_netns_test.cpp
  )
  target_link_libraries(discovery_netns_tests PRIVATE quarix_test_main quarix_devsim
                        quarix_protocol quarix_net quarix_test_netns)
  quarix_warnings(discovery_netns_tests)
  quarix_discover_tests(discovery_netns_tests)
endif()

