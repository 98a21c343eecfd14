# karvex_debian_source_package(<package> [CMAKE_ARGS <arg>...])
# karvex_debian_source_package(<package> MAKE_TARGETS <target>... INSTALL <dest>=<file>...)
#
# Builds a library that Debian ships only as source for this build's target (the MinGW
# libraries Debian lacks), at configure time:
#   apt-get source <package>   into <build>/deps/src/<package>/ (Debian's patches applied)
#   configure, build, install  with this build's toolchain file, static, into <build>/sysroot
# A package built by a plain Makefile instead of CMake gives MAKE_TARGETS (made with this
# build's C compiler and archiver in a copy of the source) and what to INSTALL: each
# <dest>=<file>, <dest> relative to the sysroot, <file> to the source tree.
# and puts the sysroot on the search paths, so that find_package(<name> CONFIG) finds it.
# A stamp file in the sysroot holds the package version and the arguments: a later configure
# of the same build folder reuses the installed library, a changed argument rebuilds it.
#
# KARVEX_DEB_SOURCE_DIR, when set, is a folder already holding the unpacked source trees
# (<package>-<version>/ or <package>/), for machines without a deb-src entry.
set(KARVEX_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)

function(karvex_debian_source_package package)
  cmake_parse_arguments(ARG "" "" "CMAKE_ARGS;MAKE_TARGETS;INSTALL" ${ARGN})
  set(sysroot ${KARVEX_SYSROOT})
  set(deps ${CMAKE_BINARY_DIR}/deps)
  set(stamp ${sysroot}/.built-${package})
  set(wanted "${CMAKE_TOOLCHAIN_FILE};${ARG_CMAKE_ARGS};${ARG_MAKE_TARGETS};${ARG_INSTALL}")

  set(source "")
  foreach(dir IN ITEMS ${KARVEX_DEB_SOURCE_DIR} ${deps}/src/${package})
    if(dir)
      file(GLOB found LIST_DIRECTORIES true ${dir}/${package}-[0-9]* ${dir}/${package})
      foreach(f IN LISTS found)
        if(IS_DIRECTORY ${f} AND (EXISTS ${f}/CMakeLists.txt OR EXISTS ${f}/Makefile))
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
  if(ARG_MAKE_TARGETS)
    file(COPY ${source}/ DESTINATION ${work})
    find_program(KARVEX_MAKE make REQUIRED)
    execute_process(COMMAND ${KARVEX_MAKE} -C ${work} -j ${jobs} CC=${CMAKE_C_COMPILER}
                            AR=${CMAKE_AR} ${ARG_MAKE_TARGETS}
                    RESULT_VARIABLE rc OUTPUT_FILE ${log}.build ERROR_FILE ${log}.err)
    if(rc EQUAL 0)
      foreach(item IN LISTS ARG_INSTALL)
        string(REPLACE "=" ";" pair ${item})
        list(GET pair 0 dest)
        list(GET pair 1 file)
        get_filename_component(dest_dir ${sysroot}/${dest} DIRECTORY)
        file(MAKE_DIRECTORY ${dest_dir})
        file(COPY_FILE ${work}/${file} ${sysroot}/${dest})
      endforeach()
    endif()
  else()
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
