# The 32-bit Windows program under Wine (label "wine"): a second configuration of
# the same sources with the mingw-w64 toolchain (platform/win32/mingw32.cmake),
# built into build dir/windows, and its tests, each running Wine inside the
# clock guard (user and network namespace, virtual clock): Wine can set the clock
# through its own calls. Only where the toolchain, Wine and the guard are there.
find_program(VELMORA_MINGW_CXX i686-w64-mingw32-g++-posix)
find_program(VELMORA_WINE wine)
find_program(VELMORA_XVFB Xvfb)
if(VELMORA_MINGW_CXX AND VELMORA_WINE AND VELMORA_XVFB AND VELMORA_SANDBOX AND TARGET velmora_vclock
   AND TARGET fake_sntp_server)
  include(ExternalProject)
  set(_windows ${CMAKE_BINARY_DIR}/windows)
  ExternalProject_Add(velmora_windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${_windows}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/platform/win32/mingw32.cmake
               -DCMAKE_BUILD_TYPE=Debug -DVELMORA_WERROR=${VELMORA_WERROR}
               -DVELMORA_BENCH=OFF -DVELMORA_GTK=OFF
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${_windows}/velmora.exe ${_windows}/tests/sntp_wine_test.exe ${_windows}/tests/drive_velmora.exe
                     ${_windows}/tests/contract_windows_test.exe
  )

  add_test(NAME windows_exe COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/exe_check.sh ${_windows}/velmora.exe)
  set_tests_properties(windows_exe PROPERTIES LABELS "wine" TIMEOUT 60)
  add_test(NAME wine_sntp
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/sntp_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:fake_sntp_server> ${_windows}/tests/sntp_wine_test.exe)
  add_test(NAME wine_velmora
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/velmora_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
            $<TARGET_FILE:fake_sntp_server> ${_windows}/velmora.exe ${_windows}/tests/drive_velmora.exe
            ${CMAKE_CURRENT_BINARY_DIR}/wine-screenshots)
  # The contract tables side by side, Wine's outcomes checked against the known
  # differences; the table is docs/platform-contract.md.
  if(TARGET contract_linux_test AND TARGET contract_simulator_test)
    add_executable(wine_udp_peer wine/udp_peer.c)
    add_test(NAME wine_contract
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/contract_wine.sh ${VELMORA_SANDBOX} $<TARGET_FILE:velmora_vclock>
              $<TARGET_FILE:wine_udp_peer> ${_windows}/tests/contract_windows_test.exe
              $<TARGET_FILE:contract_linux_test> $<TARGET_FILE:contract_simulator_test>
              ${CMAKE_CURRENT_BINARY_DIR}/platform-contract.md ${PROJECT_SOURCE_DIR}/docs/platform-contract.md)
    set_tests_properties(wine_contract PROPERTIES LABELS "wine;contract" TIMEOUT 180
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(wine_sntp wine_velmora PROPERTIES
    LABELS "wine" TIMEOUT 180 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
