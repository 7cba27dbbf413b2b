# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# How every program of this project is installed, so that another program joins with a line
# in packaging/CMakeLists.txt (and its package in debian/control and debian/<package>.install):
#
#   zelmora_install_program(zelmora-flash COMPONENT flash MANUAL ${PROJECT_SOURCE_DIR}/docs/man/zelmora-flash.1.in)

# zelmora_compress(<file>): <file>.gz, made at build time as Debian wants it: maximum
# compression, no name or time stamp inside (so that rebuilds give the same package).
function(zelmora_compress file)
  get_filename_component(name ${file} NAME)
  string(MAKE_C_IDENTIFIER "compress_${name}" target)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nkf ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()

# zelmora_install_program(<target> COMPONENT <component> MANUAL <page.N.in>)
# Installs the program into bin and its manual page (see zelmora_install_manual).
function(zelmora_install_program target)
  cmake_parse_arguments(P "" "COMPONENT;MANUAL" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${P_COMPONENT})
  # cmake --install --strip leaves the compiler's version notes in; Debian's dh_strip takes
  # them out, and so does this.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${P_COMPONENT})

  zelmora_install_manual(${P_MANUAL} COMPONENT ${P_COMPONENT})
endfunction()

# zelmora_install_manual(<page.N.in> COMPONENT <component>)
# Configures a manual page like the other generated files, compresses it and installs it into
# its section, N, taken from the name.
function(zelmora_install_manual manual)
  cmake_parse_arguments(P "" "COMPONENT" "" ${ARGN})
  get_filename_component(page ${manual} NAME_WLE)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${page})
  configure_file(${manual} ${ZELMORA_GENERATED_DIR}/${page} @ONLY)
  zelmora_compress(${ZELMORA_GENERATED_DIR}/${page})
  install(FILES ${ZELMORA_GENERATED_DIR}/${page}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${P_COMPONENT})
endfunction()
