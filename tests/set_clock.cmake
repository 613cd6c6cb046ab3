# Setting the clock: the privilege calls, the setters and SetSystemClock on the
# simulators; the real capability code in a child user namespace; and the whole
# program under the virtual clock through the sandbox guard.
velmora_add_test(NAME privilege_test SOURCES unit/privilege_test.cpp LIBS platform_core LABELS unit)
velmora_add_test(NAME systime_set_test SOURCES unit/systime_set_test.cpp LIBS platform_core LABELS unit)
# The calendar records of the system-time contract rows serve here too.
target_include_directories(systime_set_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/contract)
velmora_add_test(NAME set_clock_test SOURCES unit/set_clock_test.cpp LIBS velmora_sntp LABELS unit)
velmora_add_test(NAME real_capabilities_test SOURCES integration/real_capabilities_test.cpp
  LIBS velmora_sntp LABELS integration)

add_executable(set_clock_program integration/set_clock_program.cpp)
target_link_libraries(set_clock_program PRIVATE velmora_sntp velmora_test_support)
velmora_add_test(NAME set_clock_program_test SOURCES integration/set_clock_program_test.cpp
  LABELS integration)
add_dependencies(set_clock_program_test set_clock_program velmora_vclock)
target_compile_definitions(set_clock_program_test PRIVATE
  VELMORA_SANDBOX="${VELMORA_SANDBOX}"
  VELMORA_VCLOCK_LIB="$<TARGET_FILE:velmora_vclock>"
  SET_CLOCK_PROGRAM="$<TARGET_FILE:set_clock_program>")
