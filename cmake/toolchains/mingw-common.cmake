# What both Windows toolchains share; KARVEX_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${KARVEX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KARVEX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KARVEX_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KARVEX_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KARVEX_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and packages come from the MinGW tree (zlib of libz-mingw-w64-dev) and from the
# sysroot the build makes for the dependencies Debian has only as source; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KARVEX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static throughout: the DLL and the programs need only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
