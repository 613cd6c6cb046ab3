# One synchronisation on the real layer, timed: the direct path beside the one
# through systemd-timedated (bench/sync_paths.sh runs both in one run).
if(TARGET velmora_sntp)
  add_executable(sync_paths ${CMAKE_CURRENT_LIST_DIR}/sync_paths.cpp)
  target_link_libraries(sync_paths PRIVATE velmora_sntp)
endif()
