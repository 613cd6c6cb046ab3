# The installed program: the install tree and its validators, the resource icon
# against the design script, the set-up's checks and the tests' unpacked peers,
# the package's maintainer scripts on their own, and the Debian package installed
# on this machine and purged again (as root only; label "package"). The tests that
# start the installed program do so inside the clock guard, as the window tests do.
add_test(NAME setup_needs COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/setup_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(setup_needs PROPERTIES LABELS "install")
# How the tests take their time servers out of Debian packages without installing them.
add_test(NAME test_peer_package COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/peer_package_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(test_peer_package PROPERTIES LABELS "install")

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME icon_design
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/icon_design_test.sh ${PROJECT_SOURCE_DIR} ${Python3_EXECUTABLE})
  set_tests_properties(icon_design PROPERTIES LABELS "install")
else()
  velmora_unavailable_test(NAME icon_design WHY "Python 3 is missing (scripts/setup.sh)" LABELS install)
endif()

if(TARGET velmora)
  velmora_add_guarded_test(NAME install_tree LABELS install
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/install_test.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${VELMORA_APP_ID} ${PROJECT_VERSION}
            ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>)

  add_test(NAME package_postinst
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/postinst_test.sh
            ${VELMORA_POSTINST} ${VELMORA_POSTRM} ${VELMORA_PREINST})
  set_tests_properties(package_postinst PROPERTIES LABELS "install")

  # Builds its own release tree for the package, installs the package and purges it.
  velmora_add_guarded_test(NAME package_deb LABELS package TIMEOUT 600
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/package_test.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/package-release ${VELMORA_APP_ID}
            ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock> $<TARGET_FILE:fake_sntp_server>
            $<TARGET_FILE:e2e_sntp_probe> $<TARGET_FILE:e2e_systemd_standin> $<TARGET_FILE:e2e_fake_timedated>
            $<TARGET_FILE:e2e_hostile_module>)
else()
  velmora_unavailable_test(NAME install_and_package
    WHY "the GTK program is not built (VELMORA_GTK=OFF)" LABELS install package)
endif()
