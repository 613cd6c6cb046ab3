# The compiled resource script, and the resource compiler run on broken scripts.
velmora_add_test(NAME resources_test SOURCES unit/resources_test.cpp LIBS velmora_resources platform_core)
target_compile_definitions(resources_test PRIVATE VELMORA_RC_PATH="$<TARGET_FILE:velmora-rc>")
add_dependencies(resources_test velmora-rc)
