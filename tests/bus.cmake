# The main window's controls over a private session bus (GTestDBus runs a
# dbus-daemon for the test program), on the headless backend.
if(TARGET platform_bus AND TARGET velmora_app)
  find_package(PkgConfig REQUIRED)
  find_program(VELMORA_DBUS_DAEMON dbus-daemon)
  pkg_check_modules(TEST_GIO IMPORTED_TARGET gio-2.0)
  if(VELMORA_DBUS_DAEMON AND TEST_GIO_FOUND)
    velmora_add_test(NAME window_bus_test SOURCES integration/window_bus_test.cpp
      LIBS velmora_app platform_backend_headless platform_bus PkgConfig::TEST_GIO LABELS integration)
  endif()
endif()
