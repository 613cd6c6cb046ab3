# velmora_add_preload(<name> <source.c>): a library the tests preload into
# programs that have no sanitizers (date, the shells, capsh), so built without
# them: plain C, only the symbols it marks visible exported.
function(velmora_add_preload name source)
  add_library(${name} MODULE ${source})
  set(_options -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
  if(VELMORA_WERROR)
    list(APPEND _options -Werror)
  endif()
  set_target_properties(${name} PROPERTIES
    C_STANDARD 11
    C_VISIBILITY_PRESET hidden
    COMPILE_OPTIONS "${_options}"
    LINK_OPTIONS "")
endfunction()

# The virtual real-time clock, preloaded into every real binary a test runs
# through sandbox.sh; it allocates nothing.
velmora_add_preload(velmora_vclock vclock/vclock.c)
# Tests that run real binaries: COMMAND ${VELMORA_SANDBOX} --preload $<TARGET_FILE:velmora_vclock> ...
set(VELMORA_SANDBOX ${CMAKE_CURRENT_SOURCE_DIR}/sandbox.sh CACHE INTERNAL "the clock guard for real binaries")

