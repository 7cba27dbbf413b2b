# The two steps every Debian package of this project takes, so that another program joins
# with a few lines in packaging/CMakeLists.txt:
#
#   zelmora_install_program(zelmora-flash COMPONENT flash MANUAL ${PROJECT_SOURCE_DIR}/docs/man/zelmora-flash.1.in)
#   zelmora_deb_package(flash NAME zelmora-flash
#     SUMMARY "..." DESCRIPTION "line" "line" NEEDS udev)
#
# Both are called from packaging/CMakeLists.txt, before include(CPack): the CPack settings
# they make live in that directory's scope.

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
  # CPack's strip leaves the compiler's version notes in; Debian's own builds take them out.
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

# zelmora_deb_package(<component> NAME <package> SUMMARY <line> DESCRIPTION <line>...
#                     [ARCH_ALL] [NEEDS <component>...] [DEPENDS <dep>...]
#                     [RECOMMENDS <dep>...] [CONTROL_EXTRA <file>...])
# Makes <component> the Debian package <package>, with the copyright file and changelog every
# package must carry. NEEDS names the packages of other components it cannot work without, in
# the same version; DEPENDS adds what dpkg-shlibdeps cannot see (plugins loaded at run time).
function(zelmora_deb_package component)
  cmake_parse_arguments(P "ARCH_ALL" "NAME;SUMMARY" "DESCRIPTION;NEEDS;DEPENDS;RECOMMENDS;CONTROL_EXTRA"
                        ${ARGN})
  string(TOUPPER ${component} C)

  install(FILES ${ZELMORA_GENERATED_DIR}/copyright ${ZELMORA_GENERATED_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${P_NAME} COMPONENT ${component})

  set(depends ${P_DEPENDS})
  foreach(needed IN LISTS P_NEEDS)
    string(TOUPPER ${needed} N)
    if(NOT CPACK_DEBIAN_${N}_PACKAGE_NAME)
      message(FATAL_ERROR "zelmora_deb_package(${component}): declare the package of ${needed} first")
    endif()
    list(APPEND depends "${CPACK_DEBIAN_${N}_PACKAGE_NAME} (= ${CPACK_PACKAGE_VERSION})")
  endforeach()
  list(JOIN depends ", " depends)
  list(JOIN P_RECOMMENDS ", " recommends)
  list(JOIN P_DESCRIPTION "\n" description)

  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${P_NAME} PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_FILE_NAME DEB-DEFAULT PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_DESCRIPTION "${P_SUMMARY}\n${description}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_PACKAGE_RECOMMENDS "${recommends}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA "${P_CONTROL_EXTRA}" PARENT_SCOPE)
  if(P_ARCH_ALL)
    set(CPACK_DEBIAN_${C}_PACKAGE_ARCHITECTURE all PARENT_SCOPE)
    set(CPACK_DEBIAN_${C}_PACKAGE_SHLIBDEPS OFF PARENT_SCOPE)
  else()
    # Depends on the libraries the binaries link, worked out by dpkg-shlibdeps.
    set(CPACK_DEBIAN_${C}_PACKAGE_SHLIBDEPS ON PARENT_SCOPE)
  endif()
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
endfunction()
