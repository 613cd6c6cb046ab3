# The compiled resource script, and the resource compiler run on broken scripts.
velmora_add_test(NAME resources_test SOURCES unit/resources_test.cpp LIBS velmora_resources platform_core
  LABELS unit)
target_compile_definitions(resources_test PRIVATE VELMORA_RC_PATH="$<TARGET_FILE:velmora-rc>")
add_dependencies(resources_test velmora-rc)

# Our resource compiler beside windres on the same script, where mingw-w64's
# windres is installed: its binary resources (.res) read back and compared with
# our tables field by field.
find_program(VELMORA_WINDRES i686-w64-mingw32-windres)
if(VELMORA_WINDRES)
  set(_res ${CMAKE_CURRENT_BINARY_DIR}/Velmora-windres.res)
  set(_rc_dir ${PROJECT_SOURCE_DIR}/resources)
  add_custom_command(
    OUTPUT ${_res}
    COMMAND ${VELMORA_WINDRES} -c 65001 -I ${_rc_dir} -O res -o ${_res} ${_rc_dir}/Velmora.rc
    DEPENDS ${_rc_dir}/Velmora.rc ${_rc_dir}/resource.h ${_rc_dir}/Velmora.ico ${_rc_dir}/Velmora.exe.manifest
    COMMENT "Compiling Velmora.rc with windres for the comparison"
    VERBATIM)
  add_custom_target(velmora_windres_res DEPENDS ${_res})
  velmora_add_test(NAME rc_windres_test SOURCES unit/rc_windres_test.cpp LIBS velmora_resources platform_core LABELS unit)
  target_compile_definitions(rc_windres_test PRIVATE VELMORA_WINDRES_RES="${_res}")
  add_dependencies(rc_windres_test velmora_windres_res)
else()
  velmora_unavailable_test(NAME rc_windres_test
    WHY "mingw-w64's i686-w64-mingw32-windres is missing (scripts/setup.sh --test)" LABELS unit)
endif()
