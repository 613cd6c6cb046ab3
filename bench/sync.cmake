# The whole synchronise command on the headless backend beside the bare query.
if(TARGET velmora_app AND TARGET platform_backend_headless)
  add_executable(sync_bench ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp)
  target_link_libraries(sync_bench PRIVATE velmora_app platform_backend_headless velmora_test_support
    benchmark::benchmark)
endif()
