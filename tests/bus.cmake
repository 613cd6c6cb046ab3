# The calls waiting for the main window, without a bus: bounds, order, coalescing.
velmora_add_test(NAME request_queue_test SOURCES unit/request_queue_test.cpp LIBS platform_bus_queue LABELS unit)

# The main window's controls over a private session bus (GTestDBus runs a
# dbus-daemon for the test program), on the headless backend.
find_program(VELMORA_DBUS_DAEMON dbus-daemon)
if(TARGET platform_bus AND VELMORA_DBUS_DAEMON)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  velmora_add_test(NAME window_bus_test SOURCES integration/window_bus_test.cpp
    LIBS velmora_app platform_backend_headless platform_bus PkgConfig::TEST_GIO LABELS integration)
else()
  velmora_unavailable_test(NAME window_bus_test
    WHY "GIO's development files or dbus-daemon are missing (scripts/setup.sh --test)" LABELS integration)
endif()
