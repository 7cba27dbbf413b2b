# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# The Windows install: one folder holding the programs and their data, as the installer and
# the portable .zip lay it out (scripts/windows/build-installer.sh adds the DLLs they load).
#
#   <folder>/zelmora-bootloader.exe   the window (no console)
#   <folder>/zelmora-flash.exe        the command-line station
#   <folder>/translations/            the station's own texts

set(_windows_dir ${CMAKE_CURRENT_BINARY_DIR}/windows)
set(ZELMORA_WINDOWS_ICON ${CMAKE_CURRENT_LIST_DIR}/zelmora-bootloader.ico)

if(TARGET BootLoader)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/BootLoader.rc.in ${_windows_dir}/BootLoader.rc @ONLY)
  target_sources(BootLoader PRIVATE ${_windows_dir}/BootLoader.rc)
  # A window program: started from the Start menu it opens no console beside the window.
  set_target_properties(BootLoader PROPERTIES WIN32_EXECUTABLE ON)
  install(TARGETS BootLoader RUNTIME DESTINATION . COMPONENT window)
endif()

if(TARGET zelmora-flash)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zelmora-flash.rc.in ${_windows_dir}/zelmora-flash.rc
                 @ONLY)
  target_sources(zelmora-flash PRIVATE ${_windows_dir}/zelmora-flash.rc)
  install(TARGETS zelmora-flash RUNTIME DESTINATION . COMPONENT flash)
  install(FILES ${ZELMORA_FLASH_QM_FILES} DESTINATION translations COMPONENT flash)
endif()
