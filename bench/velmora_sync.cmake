# velmora-sync from start to exit beside a C floor and the peers (ntpdig, python
# ntplib, chronyd -Q), and before it the window driven over the session bus.
# Run by bench/run.sh through bench/velmora_sync_bench.sh (a script, not a Google
# Benchmark): the timing harness, the floor and the window's driver.
add_executable(start_to_exit ${CMAKE_CURRENT_LIST_DIR}/start_to_exit.c)
add_executable(sntp_floor ${CMAKE_CURRENT_LIST_DIR}/sntp_floor.c)
# The floor is the bare minimum. (A sanitizer build instruments it like the
# rest; bench/run.sh, which gives the figures, builds without sanitizers.)
target_include_directories(sntp_floor PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/vclock)
foreach(_target start_to_exit sntp_floor)
  set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_GIO IMPORTED_TARGET gio-2.0)
if(BENCH_GIO_FOUND)
  add_executable(window_sync_driver ${CMAKE_CURRENT_LIST_DIR}/window_sync_driver.c)
  target_link_libraries(window_sync_driver PRIVATE PkgConfig::BENCH_GIO)
endif()
