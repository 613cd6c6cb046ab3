velmora_add_test(NAME core_test SOURCES unit/core_test.cpp LIBS platform_core LABELS unit)
