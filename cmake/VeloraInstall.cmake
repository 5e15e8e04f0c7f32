# What `cmake --install` puts where (GNUInstallDirs folders below the install prefix).
#   Linux:   bin/velora; the shared library with its SONAME, header, pkg-config file and CMake
#            package (find_package(Velora) -> Velora::upgrade); the udev rule; the man page
#            and the bash completion, both generated from `velora --help`; the documents
#            and the example programs in share/doc/velora.
#   Windows: one flat folder, as the zip unpacks: the programs with res\ beside them (they
#            load the skin from the current folder), the DLL, and below include\ and lib\
#            what a program needs to build against the DLL.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VELORA_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velora)

# The library for other programs: Velora::upgrade once installed.
set_target_properties(velora_upgrade PROPERTIES EXPORT_NAME upgrade)
if(NOT WIN32)
  set_target_properties(velora_upgrade PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

if(WIN32)
  set(VELORA_PROGRAM_DIR .)
  set(VELORA_DLL_DIR .)
else()
  set(VELORA_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
  set(VELORA_DLL_DIR ${CMAKE_INSTALL_BINDIR})
endif()

install(TARGETS velora_upgrade EXPORT VeloraTargets
  RUNTIME DESTINATION ${VELORA_DLL_DIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/velora/upgrade.h ${PROJECT_SOURCE_DIR}/include/velora/velora.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velora)

install(EXPORT VeloraTargets NAMESPACE Velora:: DESTINATION ${VELORA_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/templates/VeloraConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/VeloraConfig.cmake
  INSTALL_DESTINATION ${VELORA_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/VeloraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/VeloraConfig.cmake ${CMAKE_BINARY_DIR}/cmake/VeloraConfigVersion.cmake
  DESTINATION ${VELORA_CMAKE_PACKAGE_DIR})

if(WIN32)
  # The Visual C++ import library, made beside the DLL (libvelora_upgrade.dll.a is MinGW's).
  install(FILES $<TARGET_FILE_DIR:velora_upgrade>/velora_upgrade.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})

  foreach(program Velora VeloraDemo)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${VELORA_PROGRAM_DIR})
    endif()
  endforeach()
  # The command line, whichever target builds velora-cli.exe.
  foreach(candidate velora-cli velora_cli velora)
    if(TARGET ${candidate})
      install(TARGETS ${candidate} RUNTIME DESTINATION ${VELORA_PROGRAM_DIR})
      break()
    endif()
  endforeach()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/ DESTINATION ${VELORA_PROGRAM_DIR}/res)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION .)
  return()
endif()

install(TARGETS velora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# pkg-config: the prefix is written at install time, so that a staged install
# (cmake --install --prefix DIR) and the package (/usr) each name their own folders.
set(VELORA_PC_PREFIX "@VELORA_PC_PREFIX@")  # kept as it is for the install step
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/velora-upgrade.pc.in
               ${CMAKE_BINARY_DIR}/cmake/velora-upgrade.pc.in @ONLY)
install(CODE "
  get_filename_component(VELORA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  configure_file(\"${CMAKE_BINARY_DIR}/cmake/velora-upgrade.pc.in\"
                 \"${CMAKE_BINARY_DIR}/cmake/velora-upgrade.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"${CMAKE_BINARY_DIR}/cmake/velora-upgrade.pc\")
")

# The Python package, where Debian's python3 finds it (/usr/lib/python3/dist-packages for the
# .deb), with a note of where this install put the library, so that it loads without
# LD_LIBRARY_PATH.
set(VELORA_PYTHON_DIR lib/python3/dist-packages CACHE STRING
    "Folder of the Python package, relative to the install prefix or absolute")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/velora DESTINATION ${VELORA_PYTHON_DIR}
        PATTERN __pycache__ EXCLUDE)
install(CODE "
  set(VELORA_LIBRARY_FILE \"${CMAKE_INSTALL_LIBDIR}/libvelora_upgrade.so.${PROJECT_VERSION_MAJOR}\")
  set(VELORA_PYTHON_DIR \"${VELORA_PYTHON_DIR}\")
  set(VELORA_LOCATION_FILE \"${CMAKE_BINARY_DIR}/python/_location.py\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallPythonLocation.cmake)

# The udev rule that gives the logged-in user access to bootloader devices. udev reads
# /usr/lib/udev/rules.d (the package's place) and /etc/udev/rules.d, not /usr/local.
set(VELORA_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Folder of the udev rule, relative to the install prefix or absolute")
file(GLOB VELORA_UDEV_RULES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/udev/*.rules)
install(FILES ${VELORA_UDEV_RULES} DESTINATION ${VELORA_UDEV_RULES_DIR})

set(VELORA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velora)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/docs/json.md ${PROJECT_SOURCE_DIR}/docs/package-format.md
              ${PROJECT_SOURCE_DIR}/docs/c-and-python.md ${PROJECT_SOURCE_DIR}/docs/record.md
        DESTINATION ${VELORA_DOC_DIR})
# The example programs, as sources to copy and build (the README shows how).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${VELORA_DOC_DIR}/examples
        PATTERN __pycache__ EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VELORA_DOC_DIR} RENAME copyright)

# Man page and bash completion, generated from the built program's own --help (not needed in
# the sanitizer builds, which are never installed).
option(VELORA_COMMAND_DOCS "Generate and install the man page and bash completion" ON)
if(NOT VELORA_COMMAND_DOCS)
  return()
endif()
find_program(VELORA_HELP2MAN help2man)
if(NOT VELORA_HELP2MAN)
  message(WARNING "help2man not found: velora.1 is not made (scripts/install-deps.sh installs it)")
endif()
set(VELORA_DOCS_DIR ${CMAKE_BINARY_DIR}/command-docs)
set(VELORA_MAN_INCLUDE ${PROJECT_SOURCE_DIR}/packaging/man/velora.h2m)
set(VELORA_EXIT_CODES ${PROJECT_SOURCE_DIR}/docs/json.md)
set(VELORA_DOCS_OUTPUTS ${VELORA_DOCS_DIR}/velora.bash)
if(VELORA_HELP2MAN)
  list(APPEND VELORA_DOCS_OUTPUTS ${VELORA_DOCS_DIR}/velora.1)
endif()
# A cross build's velora runs under the emulator (help2man runs it too): through a script that
# starts it there.
set(VELORA_DOCS_PROGRAM $<TARGET_FILE:velora>)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set(VELORA_DOCS_PROGRAM ${CMAKE_BINARY_DIR}/emulated/velora)
  file(GENERATE OUTPUT ${VELORA_DOCS_PROGRAM}
       CONTENT "#!/bin/sh\nexec ${emulator} $<TARGET_FILE:velora> \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
endif()
add_custom_command(
  OUTPUT ${VELORA_DOCS_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -DVELORA=${VELORA_DOCS_PROGRAM} -DHELP2MAN=${VELORA_HELP2MAN}
          -DOUT_DIR=${VELORA_DOCS_DIR} -DMAN_INCLUDE=${VELORA_MAN_INCLUDE}
          -DEXIT_CODES=${VELORA_EXIT_CODES} -P ${CMAKE_CURRENT_LIST_DIR}/GenerateCommandDocs.cmake
  DEPENDS velora ${CMAKE_CURRENT_LIST_DIR}/GenerateCommandDocs.cmake ${VELORA_MAN_INCLUDE}
          ${VELORA_EXIT_CODES}
  COMMENT "Generating the man page and bash completion from velora --help"
  VERBATIM)
add_custom_target(velora_command_docs ALL DEPENDS ${VELORA_DOCS_OUTPUTS})

install(FILES ${VELORA_DOCS_DIR}/velora.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velora)
if(VELORA_HELP2MAN)
  install(FILES ${VELORA_DOCS_DIR}/velora.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
