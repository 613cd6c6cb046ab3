# The SNTP query beside a bare UDP round trip, and the time values' conversions.
add_executable(sntp_bench ${CMAKE_CURRENT_LIST_DIR}/sntp_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/udp_floor.cpp)
target_link_libraries(sntp_bench PRIVATE velmora_sntp velmora_test_support benchmark::benchmark)
