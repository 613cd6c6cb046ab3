# Time values, the layer's Windows Sockets, the SNTP query and its real peer.
velmora_add_test(NAME timestamp_test SOURCES unit/timestamp_test.cpp LIBS velmora_sntp LABELS unit)
velmora_add_test(NAME winsock_test SOURCES unit/winsock_test.cpp LIBS platform_core LABELS unit)
# The errno table is the layer's own, so its test sees the layer's private header.
target_include_directories(winsock_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/src)
velmora_add_test(NAME query_test SOURCES integration/query_test.cpp LIBS velmora_sntp LABELS integration)
velmora_add_test(NAME chrony_test SOURCES integration/chrony_test.cpp LIBS velmora_sntp LABELS integration chrony)
