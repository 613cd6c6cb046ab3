# One call of the main window over the session bus beside a bare GDBus call, on a
# private bus the benchmark starts (dbus-daemon, through GTestDBus).
if(TARGET platform_bus AND TARGET velmora_app AND TARGET platform_backend_headless)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  add_executable(bus_bench ${CMAKE_CURRENT_LIST_DIR}/bus_bench.cpp)
  target_link_libraries(bus_bench PRIVATE velmora_app platform_backend_headless platform_bus velmora_test_support
    PkgConfig::BENCH_GIO benchmark::benchmark)
endif()
