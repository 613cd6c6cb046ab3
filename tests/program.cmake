# The shipped programs: nothing of the tests' support library, no test hook.
if(TARGET velmora)
  add_test(NAME release_has_no_test_double
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/release_symbols.sh $<TARGET_FILE:velmora>
            $<TARGET_FILE:velmora_test_support>)
  set_tests_properties(release_has_no_test_double PROPERTIES LABELS unit)
endif()
# The console companion, which ships beside it.
if(TARGET velmora-sync)
  add_test(NAME release_sync_has_no_test_double
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/release_symbols.sh $<TARGET_FILE:velmora-sync>
            $<TARGET_FILE:velmora_test_support>)
  set_tests_properties(release_sync_has_no_test_double PROPERTIES LABELS unit)
endif()
if(NOT TARGET velmora)
  velmora_unavailable_test(NAME release_has_no_test_double
    WHY "the GTK program is not built (VELMORA_GTK=OFF)" LABELS unit)
endif()
