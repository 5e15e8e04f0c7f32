# Which headers a target may include.
#
# One library per folder: a library owns the headers of its folder, sub-folders included down to
# the next folder with a CMakeLists.txt of its own (the test programs of one folder share its
# headers); the targets that link it include the headers it names PUBLIC, and
# the others are its own (tests reach them by linking <name>_internals). Any other include stops
# the compiler with a message naming the header's library, and a header that no library owns
# stops the configure step.
#
# How it is done: no folder of the tree is on an include path. Each library has two include roots
# in the build tree holding links to its headers under their usual spelling
# ("device/DeviceTransport.h"): a public one for the targets that link it and a private one for
# its own targets. A third root, first on every target's path, holds a stand-in for every header:
# it passes the include on to the roots behind it when one of them has the header, and otherwise
# stops with the message.
#
# velora_headers(<name> TARGETS <targets...> [PUBLIC <headers...> | PUBLIC_ALL])
#   name        names the roots and the <name>_internals target
#   TARGETS     the targets compiling the library's sources: they see all of its headers, the
#               targets linking them the public ones
#   PUBLIC      the headers its users may include
#   PUBLIC_ALL  every header is public
# Header paths are relative to the current folder. Sets <name>_PUBLIC_ROOT and
# <name>_PRIVATE_ROOT in the caller's scope.

set(VELORA_HEADER_ROOTS ${CMAKE_BINARY_DIR}/include)
set(VELORA_HEADER_STAND_INS ${CMAKE_BINARY_DIR}/include-stand-ins)
include_directories(${VELORA_HEADER_STAND_INS})

function(velora_headers name)
  cmake_parse_arguments(ARG "PUBLIC_ALL" "" "TARGETS;PUBLIC" ${ARGN})
  if(NOT ARG_TARGETS)
    message(FATAL_ERROR "velora_headers(${name}): no TARGETS")
  endif()
  get_property(libraries GLOBAL PROPERTY VELORA_HEADER_LIBRARIES)
  if(name IN_LIST libraries)
    message(FATAL_ERROR "velora_headers(${name}): the name is taken")
  endif()
  foreach(list PUBLIC)
    set(paths)
    foreach(header ${ARG_${list}})
      get_filename_component(path ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT EXISTS ${path})
        message(FATAL_ERROR "velora_headers(${name}): no header ${header}")
      endif()
      list(APPEND paths ${path})
    endforeach()
    set(${list} ${paths})
  endforeach()
  if(ARG_PUBLIC_ALL)
    set(PUBLIC ALL)
  endif()

  # The headers are handed out once every library is known (velora_hand_out_headers).
  set_property(GLOBAL APPEND PROPERTY VELORA_HEADER_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY VELORA_HEADER_FOLDER_${name} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY VELORA_HEADER_PUBLIC_${name} ${PUBLIC})

  set(public_root ${VELORA_HEADER_ROOTS}/${name}/public)
  set(private_root ${VELORA_HEADER_ROOTS}/${name}/private)
  foreach(target ${ARG_TARGETS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${public_root}>)
    else()
      target_include_directories(${target}
        PUBLIC $<BUILD_INTERFACE:${public_root}>
        PRIVATE ${private_root})
    endif()
  endforeach()

  add_library(${name}_internals INTERFACE)
  target_include_directories(${name}_internals INTERFACE ${private_root})
  list(GET ARG_TARGETS 0 owner)
  target_link_libraries(${name}_internals INTERFACE ${owner})

  set(${name}_PUBLIC_ROOT ${public_root} PARENT_SCOPE)
  set(${name}_PRIVATE_ROOT ${private_root} PARENT_SCOPE)
endfunction()

# The headers of `folder` and of its sub-folders that have no CMakeLists.txt of their own.
function(velora_folder_headers folder result)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.h)
  set(headers)
  foreach(path ${found})
    get_filename_component(dir ${path} DIRECTORY)
    while(NOT dir STREQUAL folder AND NOT EXISTS ${dir}/CMakeLists.txt)
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(dir STREQUAL folder)
      list(APPEND headers ${path})
    endif()
  endforeach()
  set(${result} ${headers} PARENT_SCOPE)
endfunction()

# The folders of the build below `dir` (the folders of add_subdirectory calls, in the tree).
function(velora_build_folders dir result)
  set(folders)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    string(FIND "${subdir}/" "${CMAKE_SOURCE_DIR}/" in_tree)
    if(in_tree EQUAL 0)
      velora_build_folders(${subdir} below)
      list(APPEND folders ${subdir} ${below})
    endif()
  endforeach()
  set(${result} ${folders} PARENT_SCOPE)
endfunction()

# At the end of the configure step: decides who owns each header, fills the roots and writes the
# stand-ins.
function(velora_hand_out_headers)
  get_property(libraries GLOBAL PROPERTY VELORA_HEADER_LIBRARIES)
  file(REMOVE_RECURSE ${VELORA_HEADER_ROOTS})

  set(stand_ins)
  velora_build_folders(${CMAKE_SOURCE_DIR} folders)
  foreach(folder ${folders})
    velora_folder_headers(${folder} headers)
    foreach(path ${headers})
      file(RELATIVE_PATH spelling ${CMAKE_SOURCE_DIR} ${path})
      set(owners)
      set(users)  # owners that name it public
      foreach(library ${libraries})
        get_property(library_folder GLOBAL PROPERTY VELORA_HEADER_FOLDER_${library})
        get_property(library_public GLOBAL PROPERTY VELORA_HEADER_PUBLIC_${library})
        if(NOT library_folder STREQUAL folder)
          continue()
        endif()
        list(APPEND owners ${library})
        if(library_public STREQUAL "ALL" OR path IN_LIST library_public)
          list(APPEND users ${library})
          set(root ${VELORA_HEADER_ROOTS}/${library}/public)
        else()
          set(root ${VELORA_HEADER_ROOTS}/${library}/private)
        endif()
        get_filename_component(link_dir ${root}/${spelling} DIRECTORY)
        file(MAKE_DIRECTORY ${link_dir})
        file(CREATE_LINK ${path} ${root}/${spelling} SYMBOLIC COPY_ON_ERROR)
      endforeach()

      file(RELATIVE_PATH cmakelists ${CMAKE_SOURCE_DIR} ${folder}/CMakeLists.txt)
      if(NOT owners)
        message(FATAL_ERROR "${spelling} belongs to no library: no velora_headers(...) call in "
                            "${cmakelists} takes it")
      endif()
      list(JOIN owners " or " owners_text)
      list(JOIN users " or " users_text)
      if(users)
        string(CONCAT why "${spelling} belongs to ${users_text} (${cmakelists}): link "
                          "${users_text} to include it")
      else()
        list(GET owners 0 owner)
        string(CONCAT why "${spelling} is private to ${owners_text} (${cmakelists}): include "
                          "one of the headers it names PUBLIC instead (tests of its internals "
                          "link ${owner}_internals)")
      endif()
      # Written only when changed: every include passes through a stand-in, so a new one would
      # make the whole tree build again.
      file(CONFIGURE OUTPUT ${VELORA_HEADER_STAND_INS}/${spelling} @ONLY CONTENT
"// Stand-in of ${spelling} (cmake/VeloraHeaders.cmake).
// The header itself where this target may include it.
#if __has_include_next(\"${spelling}\")
#include_next \"${spelling}\"
#else
#error \"${why}\"
#endif
")
      list(APPEND stand_ins ${spelling})
    endforeach()
  endforeach()

  # Every header a call names went to its library.
  foreach(library ${libraries})
    get_property(library_public GLOBAL PROPERTY VELORA_HEADER_PUBLIC_${library})
    list(REMOVE_ITEM library_public ALL)
    foreach(path ${library_public})
      file(RELATIVE_PATH spelling ${CMAKE_SOURCE_DIR} ${path})
      if(NOT EXISTS ${VELORA_HEADER_ROOTS}/${library}/public/${spelling} AND
         NOT EXISTS ${VELORA_HEADER_ROOTS}/${library}/private/${spelling})
        message(FATAL_ERROR "velora_headers(${library}) names ${spelling}, which is not one of "
                            "the headers of its folder")
      endif()
    endforeach()
    file(MAKE_DIRECTORY ${VELORA_HEADER_ROOTS}/${library}/public
                        ${VELORA_HEADER_ROOTS}/${library}/private)
  endforeach()

  # Stand-ins of headers that are gone.
  file(GLOB_RECURSE written RELATIVE ${VELORA_HEADER_STAND_INS} ${VELORA_HEADER_STAND_INS}/*)
  foreach(spelling ${written})
    if(NOT spelling IN_LIST stand_ins)
      file(REMOVE ${VELORA_HEADER_STAND_INS}/${spelling})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL velora_hand_out_headers)
