# Time values, the layer's Windows Sockets, the SNTP query and its real peer.
velmora_add_test(NAME timestamp_test SOURCES unit/timestamp_test.cpp LIBS velmora_sntp LABELS unit)
velmora_add_test(NAME now_test SOURCES unit/now_test.cpp LIBS velmora_sntp LABELS unit)
velmora_add_test(NAME exchange_step_test SOURCES unit/exchange_step_test.cpp LIBS velmora_sntp LABELS unit)
velmora_add_test(NAME winsock_test SOURCES unit/winsock_test.cpp unit/resolver_errors_test.cpp LIBS platform_core LABELS unit)
# The errno table is the layer's own, so its test sees the layer's private header.
target_include_directories(winsock_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/src)
velmora_add_test(NAME query_test SOURCES integration/query_test.cpp LIBS velmora_sntp LABELS integration)
# The query against chronyd, run from its unpacked package inside the clock guard
# and a private network namespace, as every time daemon of the tests is.
if(VELMORA_CHRONYD)
  add_executable(chrony_test integration/chrony_test.cpp)
  target_link_libraries(chrony_test PRIVATE velmora_sntp velmora_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(chrony_test PRIVATE VELMORA_CHRONYD="${VELMORA_CHRONYD}")
  add_test(NAME chrony_test
    COMMAND ${VELMORA_SANDBOX} --net --preload $<TARGET_FILE:velmora_vclock> -- $<TARGET_FILE:chrony_test>)
  set_tests_properties(chrony_test PROPERTIES LABELS "integration;chrony" TIMEOUT 60)
else()
  velmora_unavailable_test(NAME chrony_test WHY "chronyd: ${VELMORA_CHRONYD_MISSING}" LABELS integration chrony)
endif()
