# The synchronise command on the headless backend, against the tests' SNTP server
# over real loopback sockets. The program asks port 123, so the test runs in a
# private network namespace where that port is its own and traffic cannot leave
# the loopback.
add_executable(sync_command_test integration/sync_command_test.cpp)
target_link_libraries(sync_command_test PRIVATE velmora_app platform_backend_headless
  velmora_test_support GTest::gtest GTest::gtest_main)
add_test(NAME sync_command_test
  COMMAND unshare --user --map-root-user --net
          sh -c "ip link set lo up && exec \"$0\"" $<TARGET_FILE:sync_command_test>)
set_tests_properties(sync_command_test PROPERTIES LABELS integration TIMEOUT 120)
