# Include boundaries the compiler enforces.
#
# No folder of the tree is on any include path. Instead every library publishes its headers
# through include roots of its own inside the build tree, which hold links to the headers under
# their usual spelling ("device/DeviceTransport.h"):
#   public root   the headers its users may include; a target that links the library sees it
#   private root  every other header of the library; only the library's own sources see it
# So a target can include a header only if it links the library that owns it, and a header
# nobody named public stays private. A header added to a library's folder is private until it
# is named in PUBLIC.
#
# Tests, benchmarks and fuzz targets that check a library's internals link
# <name>_internals, which adds the private root (and links the library itself).
#
# velora_headers(<name> TARGETS <targets...> [DIRS <folders...> | HEADERS <headers...>]
#                [PUBLIC <headers...>] [PUBLIC_ALL])
#   name     names the roots and the <name>_internals target
#   TARGETS  the targets compiling the library's sources (all see both roots; users of the
#            targets see the public root)
#   DIRS     folders, relative to the current source folder, whose headers the library owns
#            (default: the current folder alone; subfolders are not searched), less the
#            headers an earlier call already gave to another library
#   HEADERS  instead of DIRS: exactly these headers, relative to the current source folder
#   PUBLIC   headers, relative to the current source folder, that users may include
#   PUBLIC_ALL  every header is public
# Sets <name>_PUBLIC_ROOT and <name>_PRIVATE_ROOT in the caller's scope.
function(velora_headers name)
  cmake_parse_arguments(ARG "PUBLIC_ALL" "" "TARGETS;DIRS;HEADERS;PUBLIC" ${ARGN})
  if(NOT ARG_TARGETS)
    message(FATAL_ERROR "velora_headers(${name}): no TARGETS")
  endif()
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()

  set(public_root ${CMAKE_BINARY_DIR}/include/${name}/public)
  set(private_root ${CMAKE_BINARY_DIR}/include/${name}/private)
  file(REMOVE_RECURSE ${public_root} ${private_root})
  file(MAKE_DIRECTORY ${public_root} ${private_root})

  set(public_headers)
  foreach(header ${ARG_PUBLIC})
    get_filename_component(path ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "velora_headers(${name}): no header ${header}")
    endif()
    list(APPEND public_headers ${path})
  endforeach()

  get_property(owned GLOBAL PROPERTY VELORA_OWNED_HEADERS)
  set(headers)
  if(ARG_HEADERS)
    foreach(header ${ARG_HEADERS})
      get_filename_component(path ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND headers ${path})
    endforeach()
  else()
    foreach(dir ${ARG_DIRS})
      get_filename_component(dir_path ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      file(GLOB found CONFIGURE_DEPENDS ${dir_path}/*.h)
      foreach(path ${found})
        if(NOT path IN_LIST owned)
          list(APPEND headers ${path})
        endif()
      endforeach()
    endforeach()
  endif()

  foreach(path ${headers})
    file(RELATIVE_PATH spelling ${CMAKE_SOURCE_DIR} ${path})
    if(ARG_PUBLIC_ALL OR path IN_LIST public_headers)
      set(root ${public_root})
    else()
      set(root ${private_root})
    endif()
    get_filename_component(link_dir ${root}/${spelling} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${path} ${root}/${spelling} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  # Headers of test folders may be shared by several test programs; library headers have one owner.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
  if(NOT in_tests EQUAL 0)
    set_property(GLOBAL APPEND PROPERTY VELORA_OWNED_HEADERS ${headers})
  endif()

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

  if(NOT TARGET ${name}_internals)
    add_library(${name}_internals INTERFACE)
    target_include_directories(${name}_internals INTERFACE ${private_root})
    list(GET ARG_TARGETS 0 owner)
    target_link_libraries(${name}_internals INTERFACE ${owner})
  endif()

  set(${name}_PUBLIC_ROOT ${public_root} PARENT_SCOPE)
  set(${name}_PRIVATE_ROOT ${private_root} PARENT_SCOPE)
endfunction()
