# The clock right and the display on the real program: how far the right reaches
# whatever the launch, and what the program says when its display goes away.
# Always inside the guard (user and network namespace, virtual clock).
if(TARGET velmora AND VELMORA_SANDBOX AND TARGET velmora_vclock AND TARGET fake_sntp_server
   AND TARGET e2e_sntp_probe)
  # Loaded into programs without sanitizers (the shells and capsh on the way to the
  # program), so built without them, as the virtual clock is.
  add_library(e2e_bus_lookup MODULE e2e/bus_lookup.c)
  set(_bus_lookup_options -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
  if(VELMORA_WERROR)
    list(APPEND _bus_lookup_options -Werror)
  endif()
  set_target_properties(e2e_bus_lookup PROPERTIES
    C_STANDARD 11
    C_VISIBILITY_PRESET hidden
    COMPILE_OPTIONS "${_bus_lookup_options}"
    LINK_OPTIONS "")
  target_link_libraries(e2e_bus_lookup PRIVATE ${CMAKE_DL_LIBS})

  add_test(NAME e2e_clock_right
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/clock_right_e2e.sh
            $<TARGET_FILE:velmora> ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:fake_sntp_server> $<TARGET_FILE:e2e_sntp_probe>
            $<TARGET_FILE:e2e_bus_lookup>)
  set_tests_properties(e2e_clock_right PROPERTIES LABELS "e2e" TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()

if(TARGET velmora AND VELMORA_SANDBOX AND TARGET velmora_vclock)
  add_test(NAME e2e_display_lost
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/display_lost_e2e.sh $<TARGET_FILE:velmora> ${VELMORA_SANDBOX})
  set_tests_properties(e2e_display_lost PROPERTIES LABELS "e2e" TIMEOUT 90
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;VELMORA_VCLOCK_LIB=$<TARGET_FILE:velmora_vclock>")
endif()

# The system menu's keys, its Move, and what the window offers its window manager.
if(TARGET velmora AND VELMORA_SANDBOX AND TARGET velmora_vclock)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RIGHTS_X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(e2e_wm_requests e2e/wm_requests.c)
  target_link_libraries(e2e_wm_requests PRIVATE PkgConfig::RIGHTS_X11)
  add_test(NAME e2e_system_menu
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/system_menu_e2e.sh
            $<TARGET_FILE:velmora> $<TARGET_FILE:e2e_wm_requests> ${VELMORA_SANDBOX})
  set_tests_properties(e2e_system_menu PROPERTIES LABELS "e2e" TIMEOUT 90
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;VELMORA_VCLOCK_LIB=$<TARGET_FILE:velmora_vclock>")
endif()

# The About box in its Chinese dialog face.
if(TARGET velmora AND VELMORA_SANDBOX AND TARGET velmora_vclock AND TARGET e2e_font_units)
  add_test(NAME e2e_about_box
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/about_box_e2e.sh
            $<TARGET_FILE:velmora> $<TARGET_FILE:e2e_font_units> ${VELMORA_SANDBOX})
  set_tests_properties(e2e_about_box PROPERTIES LABELS "e2e" TIMEOUT 90
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;VELMORA_VCLOCK_LIB=$<TARGET_FILE:velmora_vclock>")
endif()
