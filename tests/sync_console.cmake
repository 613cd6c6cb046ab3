# velmora-sync, the console companion, on the real program inside the tests'
# guard: the table of rows of tests/e2e/velmora_sync_e2e.sh, the scripted server
# and chronyd from its package (VELMORA_CHRONYD; without it that row is skipped).
if(NOT TARGET velmora-sync)
  return()
endif()
if(VELMORA_CHRONYD)
  set(_console_chronyd ${VELMORA_CHRONYD})
else()
  string(REPLACE ";" "," _console_chronyd "none:${VELMORA_CHRONYD_MISSING}")
endif()
# The probe that waits for chronyd (tests/e2e.cmake builds it with the window's tests).
if(NOT TARGET e2e_sntp_probe)
  add_executable(e2e_sntp_probe e2e/sntp_probe.c)
endif()
velmora_add_guarded_test(NAME e2e_velmora_sync LABELS e2e chrony TIMEOUT 120
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/velmora_sync_e2e.sh $<TARGET_FILE:velmora-sync> ${VELMORA_SANDBOX}
          $<TARGET_FILE:velmora_vclock> $<TARGET_FILE:fake_sntp_server> $<TARGET_FILE:e2e_sntp_probe>
          "${_console_chronyd}")
