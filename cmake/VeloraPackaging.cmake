# Packages, made with CPack from what `cmake --install` installs (scripts/package.sh makes both):
#   Linux:   velora_<version>_<arch>.deb for Debian 12, its dependencies found by dpkg-shlibdeps;
#            configured for /usr by the linux-package preset (amd64) and linux-arm64 (cross).
#   Windows: Velora-<version>-win32.zip (or -win64), one folder whose programs start where
#            it is unpacked.
set(CPACK_PACKAGE_NAME velora)
set(CPACK_PACKAGE_VENDOR "Velora Project")
set(CPACK_PACKAGE_CONTACT "Velora Project <velora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware upgrade tool for a USB device in bootloader mode")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME Velora-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGE_DESCRIPTION "velora checks a firmware package, makes sure it fits the \
attached product, erases and writes the device's flash section by section and verifies every \
block. The package also holds libvelora_upgrade, the same engine for other programs (header, \
pkg-config file and CMake package included), the udev rule that gives the logged-in user \
access to bootloader devices, a man page and bash completion, and the documents with the \
example programs.")
  # A cross build's package is for the target (dpkg --print-architecture names this machine's).
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The completion script is only loaded by bash-completion.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
      ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
