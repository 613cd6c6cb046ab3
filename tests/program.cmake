# The shipped program: its symbol table holds no test double.
if(TARGET velmora)
  add_test(NAME release_has_no_test_double
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/release_symbols.sh $<TARGET_FILE:velmora>)
  set_tests_properties(release_has_no_test_double PROPERTIES LABELS unit)
else()
  velmora_unavailable_test(NAME release_has_no_test_double
    WHY "the GTK program is not built (VELMORA_GTK=OFF)" LABELS unit)
endif()
