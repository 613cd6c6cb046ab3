# The 32-bit Windows program under Wine (label "wine"): a second configuration of
# the same sources with the mingw-w64 toolchain (platform/win32/mingw32.cmake),
# built into build dir/windows, and its tests, each running Wine inside the
# clock guard (user and network namespace, virtual clock): Wine can set the clock
# through its own calls. Only where the toolchain, Wine and the guard are there,
# and not in a build that leaves the Windows program out (VELMORA_WINDOWS=OFF:
# the test command's ThreadSanitizer build, which runs only the Linux tests).
if(NOT VELMORA_WINDOWS)
  return()
endif()
find_program(VELMORA_MINGW_CXX i686-w64-mingw32-g++-posix)
find_program(VELMORA_WINE wine)
find_program(VELMORA_XVFB Xvfb)
if(VELMORA_MINGW_CXX AND VELMORA_WINE AND VELMORA_XVFB)
  include(ExternalProject)
  set(_windows ${CMAKE_BINARY_DIR}/windows)
  ExternalProject_Add(velmora_windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${_windows}
    # The Linux build's options left at their defaults, as a plain configure with
    # the toolchain file has them: the Windows build must not need them set.
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/platform/win32/mingw32.cmake
               -DCMAKE_BUILD_TYPE=Debug -DVELMORA_WERROR=${VELMORA_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_windows}/velmora.exe ${_windows}/tests/sntp_wine_test.exe ${_windows}/tests/drive_velmora.exe
                     ${_windows}/tests/contract_windows_test.exe
  )

  # The release program as it ships, with its installer and zip (the build
  # scripts/package-windows.sh makes): no tests in it, and no assertions.
  set(_release ${CMAKE_BINARY_DIR}/windows-release)
  set(_msi ${_release}/Velmora-${PROJECT_VERSION}-x86.msi)
  set(_zip ${_release}/Velmora-${PROJECT_VERSION}-x86.zip)
  ExternalProject_Add(velmora_windows_release
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${_release}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/platform/win32/mingw32.cmake
               -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=${VELMORA_WERROR} -DVELMORA_TESTS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${_release} --target velmora velmora-sync velmora_packages
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_release}/velmora.exe ${_release}/velmora-sync.exe ${_msi} ${_zip}
  )

  set(_wine ${CMAKE_CURRENT_SOURCE_DIR}/wine)
  # The resources the Linux program embeds, against the release exe's own.
  velmora_add_test(NAME resources_match_exe SOURCES unit/resources_exe_test.cpp
    LIBS velmora_resources platform_res platform_seams LABELS wine)
  target_compile_definitions(resources_match_exe PRIVATE VELMORA_EXE="${_release}/velmora.exe")
  add_dependencies(resources_match_exe velmora_windows_release)
  # The seam between the program and the layer as the Windows build draws it
  # (tests/seams.cmake has the Linux build's), with that build's own commands.
  add_test(NAME windows_program_cannot_include_seams
    COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${_windows}/compile_commands.json -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DPLATFORM=windows -DWORK=${CMAKE_CURRENT_BINARY_DIR}/seam_probes_windows -P ${CMAKE_CURRENT_SOURCE_DIR}/unit/program_seams.cmake)
  set_tests_properties(windows_program_cannot_include_seams PROPERTIES LABELS "wine")
  add_test(NAME windows_exe COMMAND ${_wine}/exe_check.sh ${_release}/velmora.exe ${PROJECT_SOURCE_DIR}/docs/windows.md)
  set_tests_properties(windows_exe PROPERTIES LABELS "wine" TIMEOUT 60)
  add_test(NAME windows_reproducible COMMAND ${_wine}/reproducible.sh ${PROJECT_SOURCE_DIR} ${_release}/velmora.exe ${_msi})
  set_tests_properties(windows_reproducible PROPERTIES LABELS "wine" TIMEOUT 240)
  add_test(NAME windows_zip COMMAND ${_wine}/zip_check.sh ${_zip} ${_release}/velmora.exe ${_release}/velmora-sync.exe
    ${PROJECT_SOURCE_DIR}/LICENSE)
  set_tests_properties(windows_zip PROPERTIES LABELS "wine" TIMEOUT 60)
  # One Wine prefix per test run, made by the first test and copied by each
  # Wine test (building one takes Wine about as long as a test's own work).
  set(_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
  velmora_add_guarded_test(NAME wine_prefix LABELS wine TIMEOUT 180
    COMMAND ${_wine}/prefix_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock> ${_prefix})
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix)
  velmora_add_guarded_test(NAME wine_sntp LABELS wine TIMEOUT 180
    COMMAND ${_wine}/sntp_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:fake_sntp_server> ${_windows}/tests/sntp_wine_test.exe)
  velmora_add_guarded_test(NAME wine_velmora LABELS wine TIMEOUT 180
    COMMAND ${_wine}/velmora_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:fake_sntp_server> ${_windows}/velmora.exe ${_windows}/tests/drive_velmora.exe
            ${CMAKE_CURRENT_BINARY_DIR}/wine-screenshots)
  # The dialogs at 96, 144 and 192 dpi, with screenshots (docs/screenshots/ has
  # them as main-window-wine-<dpi>dpi.png and about-box-wine-<dpi>dpi.png).
  velmora_add_guarded_test(NAME wine_dpi LABELS wine TIMEOUT 180
    COMMAND ${_wine}/dpi_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock> ${_release}/velmora.exe
            ${CMAKE_CURRENT_BINARY_DIR}/wine-dpi-screenshots)
  # The installer: install, start, install again, remove, upgrade (msiexec).
  velmora_add_guarded_test(NAME wine_msi LABELS wine TIMEOUT 300
    COMMAND ${_wine}/msi_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock> ${_msi}
            ${_release}/packaging/windows/msi ${_release}/velmora.exe ${_release}/velmora-sync.exe)
  # velmora-sync.exe, the console companion: its headers and manifest, then set,
  # refused, query, undone and usage, and the statuses as a batch file sees them.
  velmora_add_guarded_test(NAME wine_velmora_sync LABELS wine TIMEOUT 180
    COMMAND ${_wine}/velmora_sync_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:fake_sntp_server> ${_release}/velmora-sync.exe)
  # The contract tables side by side, Wine's outcomes checked against the known
  # differences; the table is docs/platform-contract.md.
  add_executable(wine_udp_peer wine/udp_peer.c)
  velmora_add_guarded_test(NAME wine_contract LABELS wine contract TIMEOUT 180
    COMMAND ${_wine}/contract_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:wine_udp_peer> ${_windows}/tests/contract_windows_test.exe
            $<TARGET_FILE:contract_linux_test> $<TARGET_FILE:contract_simulator_test>
            ${CMAKE_CURRENT_BINARY_DIR}/platform-contract.md ${PROJECT_SOURCE_DIR}/docs/platform-contract.md)
  # Every Wine test (wine_*) copies the run's prefix.
  get_property(_tests DIRECTORY PROPERTY TESTS)
  list(FILTER _tests INCLUDE REGEX "^wine_")
  list(REMOVE_ITEM _tests wine_prefix)
  foreach(_test IN LISTS _tests)
    set_property(TEST ${_test} PROPERTY FIXTURES_REQUIRED wine_prefix)
    set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT VELMORA_WINE_PREFIX=${_prefix})
  endforeach()
else()
  velmora_unavailable_test(NAME wine
    WHY "mingw-w64's i686-w64-mingw32-g++-posix, wine or Xvfb is missing (scripts/setup.sh --test)" LABELS wine)
endif()
