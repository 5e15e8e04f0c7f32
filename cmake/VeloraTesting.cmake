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

# velora_add_gtest(<target> <sources...> [LIBS <libs...>])
# Natively every test case is its own CTest test; under Wine the whole executable is one
# test, so that discovery does not start Wine at build time.
function(velora_add_gtest target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The test folder's own headers ("tests/<suite>/...").
  velora_headers(${target} TARGETS ${target})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
