# The seam between the program and the layer, as the build draws it: a file of
# src/ reaches only the program's headers, the program-facing ones and the C++
# library, and cannot include a header of platform/seams.
add_test(NAME program_cannot_include_seams
  COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPLATFORM=linux -DWORK=${CMAKE_CURRENT_BINARY_DIR}/seam_probes
          -P ${CMAKE_CURRENT_SOURCE_DIR}/unit/program_seams.cmake)
set_tests_properties(program_cannot_include_seams PROPERTIES LABELS unit)
