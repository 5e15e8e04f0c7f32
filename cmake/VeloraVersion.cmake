# The one version number of project() reaches the code through a generated header:
# `velora --version`, the Windows version resource and the packages all read it from there.
#   target_link_libraries(<target> PRIVATE velora_version)  then  #include "VeloraVersion.h"
# A resource script needs the folder itself: target_include_directories(... ${VELORA_GENERATED_DIR}).

set(VELORA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated CACHE INTERNAL "Folder of generated headers")
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/VeloraVersion.h.in
               ${VELORA_GENERATED_DIR}/VeloraVersion.h @ONLY)

add_library(velora_version INTERFACE)
target_include_directories(velora_version INTERFACE ${VELORA_GENERATED_DIR})
