# The installed program: the install tree and its validators, the resource icon
# against the design script, the set-up's checks, the package's postinst on its
# own, and the Debian package installed on this machine and purged again (as root
# only; label "package"). The tests that start the installed program do so inside
# the clock guard, as the window tests do.
add_test(NAME setup_needs COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/setup_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(setup_needs PROPERTIES LABELS "install")

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME icon_design
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/icon_design_test.sh ${PROJECT_SOURCE_DIR} ${Python3_EXECUTABLE})
  set_tests_properties(icon_design PROPERTIES LABELS "install")
endif()

if(TARGET velmora AND TARGET velmora_data AND VELMORA_SANDBOX AND TARGET velmora_vclock)
  add_test(NAME install_tree
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/install_test.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${VELMORA_APP_ID} ${PROJECT_VERSION}
            ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>)
  set_tests_properties(install_tree PROPERTIES LABELS "install" TIMEOUT 90
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

  add_test(NAME package_postinst
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/postinst_test.sh
            ${VELMORA_POSTINST} ${VELMORA_PACKAGED_BINARY})
  set_tests_properties(package_postinst PROPERTIES LABELS "install")

  # Builds its own release tree for the package, installs the package and purges it.
  add_test(NAME package_deb
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/package_test.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/package-release ${VELMORA_APP_ID}
            ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>)
  set_tests_properties(package_deb PROPERTIES LABELS "package" TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
