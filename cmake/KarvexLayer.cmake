# karvex_layer(<target> SOURCES <glob>... [DEPS <target>...])
# One layer of the component library: a static library of position-independent code made of
# the folder's sources (one folder, one layer). A folder without sources is a mistake in the
# tree, not an empty layer.
function(karvex_layer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${ARG_SOURCES})
  if(NOT srcs)
    message(FATAL_ERROR "${target}: no sources match ${ARG_SOURCES}")
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# karvex_test(<name> SOURCES <glob>... DEPS <target>...)
# One GoogleTest program of the files of a test folder; every test case becomes a CTest test.
function(karvex_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${ARG_SOURCES})
  # Each implementation of the seam has tests of its own (posix_*_test.cc, win32_*_test.cc).
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "/posix_[^/]*_test\\.cc$")
  else()
    list(FILTER srcs EXCLUDE REGEX "/win32_[^/]*_test\\.cc$")
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} karvex_test_support GTest::gtest GTest::gmock)
  # main() comes from karvex_test_support; it also points the program at the build's
  # component folder, source tree and binaries.
  if(KARVEX_WINE_RUN)
    # Under Wine: each test needs the prefix's server, started before and stopped after. The
    # listing of a fresh build's first program waits for the prefix to be made, beside a
    # build that takes every core: it gets the time a test gets.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 600 PROPERTIES FIXTURES_REQUIRED wine)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# karvex_target_path(<var> <build-machine path>): the path as the built programs see it. The
# same path, except for Windows programs built on a Unix machine: under Wine its root is Z:.
function(karvex_target_path var path)
  if(WIN32 AND CMAKE_HOST_UNIX AND path MATCHES "^/")
    set(path "Z:${path}")  # Windows takes the forward slashes as they are
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()
