# Install step: writes velora/_location.py beside the installed Python package, naming the
# library file this install put below its prefix (VeloraInstall.cmake sets the variables).
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
file(WRITE "${VELORA_LOCATION_FILE}"
     "# Written by the install step: the library this install put beside the package.\n"
     "LIBRARY = \"${prefix}/${VELORA_LIBRARY_FILE}\"\n")
if(IS_ABSOLUTE "${VELORA_PYTHON_DIR}")
  set(python_dir "${VELORA_PYTHON_DIR}")
else()
  set(python_dir "${CMAKE_INSTALL_PREFIX}/${VELORA_PYTHON_DIR}")
endif()
file(INSTALL DESTINATION "${python_dir}/velora" TYPE FILE FILES "${VELORA_LOCATION_FILE}")
