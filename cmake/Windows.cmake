# The Windows build, cross-compiled with a toolchain of cmake/toolchains/. Included by the top
# CMakeLists.txt when the target is Windows.

# The Windows API in its wide-character form, without the rarely used parts and the min/max
# macros that would break std::min and std::max.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# libzip: Debian has no MinGW build of it; it is built from Debian's own source package,
# static, with Windows' own cryptography and nothing else optional.
include(DebianSourcePackage)
karvex_debian_source_package(libzip CMAKE_ARGS
  -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF)

# libdeflate (the archive's chunk compression) likewise; its Debian version builds with a
# plain Makefile. Consumed as the target karvex::libdeflate.
karvex_debian_source_package(libdeflate
  MAKE_TARGETS libdeflatestatic.lib
  INSTALL lib/libdeflate.a=libdeflatestatic.lib include/libdeflate.h=libdeflate.h)
add_library(karvex::libdeflate STATIC IMPORTED GLOBAL)
set_target_properties(karvex::libdeflate PROPERTIES
  IMPORTED_LOCATION ${KARVEX_SYSROOT}/lib/libdeflate.a
  INTERFACE_INCLUDE_DIRECTORIES ${KARVEX_SYSROOT}/include)

# Header-only packages of the build machine (libcli11-dev, nlohmann-json3-dev): only their own
# header folders are put on the include path, never /usr/include as a whole, which holds the
# build machine's C library headers.
function(karvex_host_headers target)
  set(dir ${CMAKE_BINARY_DIR}/host-headers/${target})
  string(REPLACE "::" "_" dir ${dir})
  foreach(sub IN LISTS ARGN)
    if(NOT EXISTS /usr/include/${sub})
      message(FATAL_ERROR "/usr/include/${sub} is missing (./quickstart setup installs it)")
    endif()
    if(NOT EXISTS ${dir}/${sub})
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK /usr/include/${sub} ${dir}/${sub} SYMBOLIC)
    endif()
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
endfunction()
karvex_host_headers(CLI11::CLI11 CLI)
karvex_host_headers(nlohmann_json::nlohmann_json nlohmann)

# GoogleTest from its source package (libgtest-dev ships /usr/src/googletest).
if(KARVEX_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gmock ALIAS gmock)
  endif()
endif()

# Wine's name of the target's architecture (WINEARCH): the kind of prefix its programs run in.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KARVEX_WINEARCH win64)
else()
  set(KARVEX_WINEARCH win32)
endif()

# The tests run under Wine, in a prefix of this build folder (64- or 32-bit as the target).
if(CMAKE_HOST_UNIX AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(KARVEX_WINEPREFIX ${CMAKE_BINARY_DIR}/wine/prefix-${KARVEX_WINEARCH})
  set(KARVEX_WINE_RUN ${CMAKE_BINARY_DIR}/wine/run)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${KARVEX_WINE_RUN}
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE
                 @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KARVEX_WINE_RUN})
endif()
