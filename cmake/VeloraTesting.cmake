if(NOT VELORA_BUILD_TESTS)
  return()
endif()

# GoogleTest: the system's package where there is one (find_package), else built from the
# sources Debian's libgtest-dev ships in /usr/src/googletest (the MinGW cross builds, whose
# tests run under Wine, have no packaged GoogleTest of their target).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest)
endif()
if(NOT TARGET GTest::gtest)
  set(VELORA_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, used when no GoogleTest package is found")
  if(NOT EXISTS ${VELORA_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest was not found: install libgtest-dev and libgmock-dev "
                        "(scripts/install-deps.sh does), or set VELORA_GOOGLETEST_SOURCE_DIR")
  endif()
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELORA_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Their headers count as system headers in our tests, so our warnings stay about our code.
  foreach(library gtest gmock)
    get_target_property(dirs ${library} INTERFACE_INCLUDE_DIRECTORIES)
    set_property(TARGET ${library} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dirs})
  endforeach()
  foreach(library gtest gmock gtest_main gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
include(GoogleTest)

# Whether one of `libraries`, or a library they link, is `wanted`: the link graph as it stands
# when this is called.
function(velora_links_library result wanted)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending library)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" library "${library}")
    if(library STREQUAL wanted)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    if(library IN_LIST seen OR NOT TARGET "${library}")
      continue()
    endif()
    list(APPEND seen ${library})
    get_target_property(linked ${library} INTERFACE_LINK_LIBRARIES)
    if(linked)
      list(APPEND pending ${linked})
    endif()
  endwhile()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# velora_link_gtest_main(<target> <libs...>)
# The main of a test program linking `libs`: where they bring the simulator, ours
# (tests/support/SimTestMain.cpp), which joins it to the device layer as the programs under test
# do at their start; else GoogleTest's own.
function(velora_link_gtest_main target)
  velora_links_library(simulated velora_sim_backend ${ARGN})
  if(simulated)
    target_link_libraries(${target} PRIVATE velora_sim_test_main)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
endfunction()

# velora_add_gtest(<target> <sources...> [UNJOINED] [LIBS <libs...>])
# Natively every test case is its own CTest test; under Wine the whole executable is one
# test, so that discovery does not start Wine at build time. UNJOINED: GoogleTest's own main
# even though the program links the simulator (the tests of the joining itself).
function(velora_add_gtest target)
  cmake_parse_arguments(ARG "UNJOINED" "" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(ARG_UNJOINED)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  else()
    velora_link_gtest_main(${target} ${ARG_LIBS})
  endif()
  # The test folder's own headers ("tests/<suite>/...").
  velora_headers(${target} TARGETS ${target})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
