# The virtual real-time clock, preloaded into every real binary a test runs
# through sandbox.sh. Built without sanitizers, because it is loaded into programs
# that have none (date, the shell); it is plain C with no allocation.
add_library(velmora_vclock MODULE vclock/vclock.c)
set(_vclock_options -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(VELMORA_WERROR)
  list(APPEND _vclock_options -Werror)
endif()
set_target_properties(velmora_vclock PROPERTIES
  C_STANDARD 11
  C_VISIBILITY_PRESET hidden
  COMPILE_OPTIONS "${_vclock_options}"
  LINK_OPTIONS "")
# Tests that run real binaries: COMMAND ${VELMORA_SANDBOX} --preload $<TARGET_FILE:velmora_vclock> ...
set(VELMORA_SANDBOX ${CMAKE_CURRENT_SOURCE_DIR}/sandbox.sh CACHE INTERNAL "the clock guard for real binaries")

