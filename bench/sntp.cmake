# The SNTP query beside a bare UDP round trip, and the time values' conversions.
add_executable(sntp_bench ${CMAKE_CURRENT_LIST_DIR}/sntp_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/udp_floor.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fake_sntp_server.cpp)
target_include_directories(sntp_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(sntp_bench PRIVATE velmora_sntp benchmark::benchmark)
