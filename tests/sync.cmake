# The synchronise command on the headless backend, against the tests' SNTP server
# over real loopback sockets. The program asks port 123, so the test runs in the
# guard's private network namespace (sandbox.sh --net, the one way every test and
# benchmark enters one), where that port is its own and traffic cannot leave the
# loopback.
add_executable(sync_command_test integration/sync_command_test.cpp)
target_link_libraries(sync_command_test PRIVATE velmora_app platform_backend_headless
  velmora_test_support GTest::gtest GTest::gtest_main)
add_dependencies(sync_command_test velmora_vclock)
add_test(NAME sync_command_test
  COMMAND ${VELMORA_SANDBOX} --net --preload $<TARGET_FILE:velmora_vclock> -- $<TARGET_FILE:sync_command_test>)
set_tests_properties(sync_command_test PROPERTIES LABELS integration TIMEOUT 120)
