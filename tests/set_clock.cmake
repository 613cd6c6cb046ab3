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

# A right from the program file is dropped before any library code runs: the
# entry's first step alone in a probe, beside a library whose constructor notes
# the rights it ran with; launched by a user, by root and with an ambient right
# in a user namespace of the test's own.
pkg_check_modules(TEST_LIBCAP REQUIRED IMPORTED_TARGET libcap)
add_library(file_right_early SHARED integration/file_right_early.c)
add_executable(file_right_probe integration/file_right_probe.cpp)
target_link_libraries(file_right_probe PRIVATE platform_core platform_seams file_right_early)
# The test runs copies of the probe and the library from a folder of its own (the
# build may sit where the namespace's users cannot enter, as /root is), from
# which the probe finds the library as the folder it runs in: a secure-mode start
# (the file right) ignores LD_LIBRARY_PATH and $ORIGIN, not an absolute run path.
set_target_properties(file_right_probe PROPERTIES BUILD_RPATH /proc/self/cwd)
velmora_add_test(NAME file_right_test SOURCES integration/file_right_test.cpp LIBS PkgConfig::TEST_LIBCAP
  LABELS integration)
add_dependencies(file_right_test file_right_probe)
target_compile_definitions(file_right_test PRIVATE PROBE_PROGRAM="$<TARGET_FILE:file_right_probe>"
  EARLY_LIBRARY="$<TARGET_FILE:file_right_early>" EARLY_LIBRARY_NAME="$<TARGET_FILE_NAME:file_right_early>")
