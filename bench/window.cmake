# The window benchmark: velmora beside a minimal GTK 3 window, under Xvfb.
# Run by bench/run.sh through bench/window_bench.sh (a script, not a Google Benchmark).
if(VELMORA_GTK)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  add_executable(bench_minimal_window ${CMAKE_CURRENT_LIST_DIR}/minimal_window.c)
  target_link_libraries(bench_minimal_window PRIVATE PkgConfig::BENCH_GTK)
  # What marks both programs' first paint and first text.
  velmora_add_preload(bench_paint_marker ${CMAKE_CURRENT_LIST_DIR}/paint_marker.c)
  target_link_libraries(bench_paint_marker PRIVATE ${CMAKE_DL_LIBS})
endif()
