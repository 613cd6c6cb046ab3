# The whole synchronise command on the headless backend beside the bare query.
if(TARGET velmora_app AND TARGET platform_backend_headless)
  add_executable(sync_bench ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/fake_sntp_server.cpp)
  target_include_directories(sync_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(sync_bench PRIVATE velmora_app platform_backend_headless benchmark::benchmark)
endif()
