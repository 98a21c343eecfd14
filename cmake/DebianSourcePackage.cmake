# karvex_debian_source_package(<package> [CMAKE_ARGS <arg>...])
#
# Builds a CMake-based library that Debian ships only as source for this build's target (the
# MinGW libraries Debian lacks), at configure time:
#   apt-get source <package>   into <build>/deps/src/<package>/ (Debian's patches applied)
#   configure, build, install  with this build's toolchain file, static, into <build>/sysroot
# and puts the sysroot on the search paths, so that find_package(<name> CONFIG) finds it.
# A stamp file in the sysroot holds the package version and the arguments: a later configure
# of the same build folder reuses the installed library, a changed argument rebuilds it.
#
# KARVEX_DEB_SOURCE_DIR, when set, is a folder already holding the unpacked source trees
# (<package>-<version>/ or <package>/), for machines without a deb-src entry.
set(KARVEX_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)

function(karvex_debian_source_package package)
  cmake_parse_arguments(ARG "" "" "CMAKE_ARGS" ${ARGN})
  set(sysroot ${KARVEX_SYSROOT})
  set(deps ${CMAKE_BINARY_DIR}/deps)
  set(stamp ${sysroot}/.built-${package})
  set(wanted "${CMAKE_TOOLCHAIN_FILE};${ARG_CMAKE_ARGS}")

  set(source "")
  foreach(dir IN ITEMS ${KARVEX_DEB_SOURCE_DIR} ${deps}/src/${package})
    if(dir)
      file(GLOB found LIST_DIRECTORIES true ${dir}/${package}-[0-9]* ${dir}/${package})
      foreach(f IN LISTS found)
        if(IS_DIRECTORY ${f} AND EXISTS ${f}/CMakeLists.txt)
          set(source ${f})
          break()
        endif()
      endforeach()
    endif()
    if(source)
      break()
    endif()
  endforeach()

  if(EXISTS ${stamp} AND source)
    file(READ ${stamp} built)
    if(built STREQUAL "${source};${wanted}")
      list(PREPEND CMAKE_PREFIX_PATH ${sysroot})
      list(PREPEND CMAKE_FIND_ROOT_PATH ${sysroot})
      set(CMAKE_PREFIX_PATH ${CMAKE_PREFIX_PATH} PARENT_SCOPE)
      set(CMAKE_FIND_ROOT_PATH ${CMAKE_FIND_ROOT_PATH} PARENT_SCOPE)
      return()
    endif()
  endif()

  if(NOT source)
    message(STATUS "Fetching the Debian source package ${package}")
    file(MAKE_DIRECTORY ${deps}/src/${package})
    execute_process(COMMAND apt-get source ${package}
                    WORKING_DIRECTORY ${deps}/src/${package}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR
        "apt-get source ${package} failed (a deb-src entry is needed; ./quickstart setup adds "
        "one):\n${err}")
    endif()
    file(GLOB found LIST_DIRECTORIES true ${deps}/src/${package}/${package}-[0-9]*)
    foreach(f IN LISTS found)
      if(IS_DIRECTORY ${f})
        set(source ${f})
      endif()
    endforeach()
    if(NOT source)
      message(FATAL_ERROR "apt-get source ${package} left no source tree in ${deps}/src/${package}")
    endif()
  endif()

  message(STATUS "Building ${package} for ${CMAKE_SYSTEM_NAME} into ${sysroot}")
  set(work ${deps}/build/${package})
  file(REMOVE_RECURSE ${work})
  set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  if(NOT jobs)
    set(jobs 8)
  endif()
  set(log ${deps}/${package}.log)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${work} -G ${CMAKE_GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${sysroot}
            -DCMAKE_PREFIX_PATH=${sysroot}
            -DBUILD_SHARED_LIBS=OFF
            ${ARG_CMAKE_ARGS}
    COMMAND_ECHO NONE RESULT_VARIABLE rc OUTPUT_FILE ${log} ERROR_FILE ${log}.err)
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} -j ${jobs}
                    RESULT_VARIABLE rc OUTPUT_FILE ${log}.build ERROR_FILE ${log}.err)
  endif()
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${work}
                    RESULT_VARIABLE rc OUTPUT_FILE ${log}.install ERROR_FILE ${log}.err)
  endif()
  if(NOT rc EQUAL 0)
    file(READ ${log}.err err)
    message(FATAL_ERROR "Building ${package} from ${source} failed (logs: ${log}*):\n${err}")
  endif()
  file(WRITE ${stamp} "${source};${wanted}")

  list(PREPEND CMAKE_PREFIX_PATH ${sysroot})
  list(PREPEND CMAKE_FIND_ROOT_PATH ${sysroot})
  set(CMAKE_PREFIX_PATH ${CMAKE_PREFIX_PATH} PARENT_SCOPE)
  set(CMAKE_FIND_ROOT_PATH ${CMAKE_FIND_ROOT_PATH} PARENT_SCOPE)
endfunction()
