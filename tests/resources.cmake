# The program's compiled resources and the layer's reader of them.
velmora_add_test(NAME resources_test SOURCES unit/resources_test.cpp LIBS velmora_resources platform_res platform_seams
  LABELS unit)
target_compile_definitions(resources_test PRIVATE VELMORA_ICO="${PROJECT_SOURCE_DIR}/resources/Velmora.ico")
