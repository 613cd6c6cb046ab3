# Fills in the package's texts from the program's compiled resources, at build
# time (cmake -P): the values velmora-res read from the version block and the
# dialogs (VALUES), and the settings the configuration knows (SETTINGS).
#
#   cmake -DVALUES=... -DSETTINGS=... -DSOURCE=packaging -DOUT=DIR -P texts.cmake
cmake_minimum_required(VERSION 3.20)
include(${SETTINGS})
include(${VALUES})

if(NOT VELMORA_RES_FILE_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "the version block's file version (${VELMORA_RES_FILE_VERSION}) differs from the project "
                      "version (${PROJECT_VERSION}); the package and the program must carry one version")
endif()
if(NOT VELMORA_RES_ProductName OR NOT VELMORA_RES_LegalCopyright MATCHES "\\(C\\)[ \t]*([0-9]+)[ \t]+(.+)$")
  message(FATAL_ERROR "the version block lacks ProductName or a LegalCopyright \"... (C) YEAR HOLDER\"")
endif()
set(_year "${CMAKE_MATCH_1}")
set(_holder "${CMAKE_MATCH_2}")
set(VELMORA_NAME "${VELMORA_RES_ProductName}")
# In Chinese, the launcher says what the program calls itself in its window's
# hidden label "ORBIQUE网络对时模块" (the ORBIQUE network time synchronisation
# module): the words are the main window's own (dialog 102), so they cannot drift apart.
set(_module_label "ORBIQUE网络对时模块")
if(NOT _module_label IN_LIST VELMORA_RES_TEXTS_102)
  message(FATAL_ERROR "the main window has no label \"${_module_label}\", which the desktop entry's Chinese texts quote")
endif()
set(VELMORA_NAME_ZH_CN "${VELMORA_RES_ProductName} 网络对时")
set(VELMORA_SUMMARY_ZH_CN "${_module_label}")
set(VELMORA_COPYRIGHT_EN "Copyright (C) ${_year} ${_holder}")
# The company, or else the holder of the copyright.
if(VELMORA_RES_CompanyName)
  set(VELMORA_DEVELOPER "${VELMORA_RES_CompanyName}")
else()
  set(VELMORA_DEVELOPER "${_holder}")
endif()

configure_file(${SOURCE}/velmora.desktop.in ${OUT}/${VELMORA_APP_ID}.desktop @ONLY)
configure_file(${SOURCE}/metainfo.xml.in ${OUT}/${VELMORA_APP_ID}.metainfo.xml @ONLY)
configure_file(${SOURCE}/velmora.1.in ${OUT}/velmora.1 @ONLY)
configure_file(${SOURCE}/velmora-sync.1.in ${OUT}/velmora-sync.1 @ONLY)

# The licence in the machine-readable copyright format Debian reads.
file(READ ${VELMORA_LICENSE} _licence)
string(STRIP "${_licence}" _licence)
string(REGEX REPLACE "\n\n" "\n.\n" _licence "${_licence}")
string(REGEX REPLACE "\n" "\n " _licence "${_licence}")
file(WRITE ${OUT}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: velmora\n\n"
  "Files: *\n"
  "Copyright: ${_year} ${_holder}\n"
  "License: MIT\n\n"
  "License: MIT\n ${_licence}\n")

# What CPack reads when it builds the package.
file(WRITE ${OUT}/texts_values.cmake "set(VELMORA_DEVELOPER [==[${VELMORA_DEVELOPER}]==])\n")
