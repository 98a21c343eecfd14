# Where `cmake --install` puts each build's files, and the stripping of what ships.
#
# Linux (the layout of the Debian package, prefix /usr): the component folder is a private
# library folder, lib/<multiarch>/karvex/, holding the component library with its soname, the
# Qt view plug-in, KQSCRUB.DAT and the command itself; bin/karvex is a symbolic link to the
# command. The command finds the library through its RUNPATH $ORIGIN, so the component folder
# (the folder of the library file) is the same wherever the tree is unpacked.
#
# Windows: the component folder's files at the top of the prefix (the installer puts them in
# Program Files\Karvex): prjKarvexECase.dll, KQSCRUB.DAT and karvex.exe.
#
# Every program and library is installed stripped; its debug information goes to a separate
# file (objcopy --only-keep-debug) that the stripped file names by a debug link, for crash
# analysis: on Linux below lib/debug/ as Debian's debug packages do (gdb looks there), on
# Windows in .debug/ beside the files. Components: `runtime` (what a machine needs), `qt` (the
# dialog's Qt view), `debug` (the debug files).

set(KARVEX_INSTALL_RULES ${CMAKE_BINARY_DIR}/bin/KQSCRUB.DAT)
if(WIN32)
  set(KARVEX_INSTALL_DIR .)
else()
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(KARVEX_INSTALL_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/karvex)
  else()
    set(KARVEX_INSTALL_DIR lib/karvex)
  endif()
endif()
if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
  message(FATAL_ERROR "objcopy and strip are needed to install stripped files")
endif()

# Installs `target` stripped into the component folder (component `component`); its debug
# information is split off into the build folder's debug-files/ as it is installed, and the
# `debug` component installs that file, so that a site installs the one without the other.
set(KARVEX_DEBUG_FILES ${CMAKE_BINARY_DIR}/debug-files)
function(karvex_install_stripped target component)
  install(TARGETS ${target}
          RUNTIME DESTINATION ${KARVEX_INSTALL_DIR} COMPONENT ${component}
          LIBRARY DESTINATION ${KARVEX_INSTALL_DIR} COMPONENT ${component} NAMELINK_SKIP)
  set(name $<TARGET_FILE_NAME:${target}>)
  set(split ${KARVEX_DEBUG_FILES}/${name}.debug)
  install(CODE "
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KARVEX_INSTALL_DIR}/${name}\")
    file(MAKE_DIRECTORY \"${KARVEX_DEBUG_FILES}\")
    message(STATUS \"Stripping: \${file}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${file}\" \"${split}\"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${file}\"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" \"--add-gnu-debuglink=${split}\" \"\${file}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  " COMPONENT ${component})
  # gdb looks for a debug link's file beside the file, in its .debug/ folder, and below
  # lib/debug/ under the file's own path.
  if(WIN32)
    set(debug_dir "\${root}/${KARVEX_INSTALL_DIR}/.debug")
  else()
    set(debug_dir "\${root}/lib/debug\${CMAKE_INSTALL_PREFIX}/${KARVEX_INSTALL_DIR}")
  endif()
  install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    if(NOT EXISTS \"${split}\")
      message(FATAL_ERROR \"${split} is missing: install the ${component} component first\")
    endif()
    message(STATUS \"Installing: ${debug_dir}/${name}.debug\")
    file(COPY \"${split}\" DESTINATION \"${debug_dir}\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  " COMPONENT debug)
endfunction()

if(WIN32)
  if(TARGET karvex_com)
    karvex_install_stripped(karvex_com runtime)
  endif()
  karvex_install_stripped(karvex_cli runtime)
else()
  set_target_properties(karvex_cli PROPERTIES INSTALL_RPATH "$ORIGIN")
  karvex_install_stripped(karvex runtime)
  karvex_install_stripped(karvex_cli runtime)
  # The command on the PATH, as a relative link so that an unpacked tree works in place.
  file(RELATIVE_PATH link_target /usr/bin /usr/${KARVEX_INSTALL_DIR}/karvex)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"${link_target}\" \"\${bin}/karvex\" SYMBOLIC)
  " COMPONENT runtime)
  if(TARGET karvex_qt)
    set_target_properties(karvex_qt PROPERTIES INSTALL_RPATH "$ORIGIN")
    karvex_install_stripped(karvex_qt qt)
  endif()
endif()
install(FILES ${KARVEX_INSTALL_RULES} DESTINATION ${KARVEX_INSTALL_DIR} COMPONENT runtime
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# What the packaging scripts (packaging/) read about this build.
math(EXPR KARVEX_TARGET_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/karvex-package.env CONTENT [=[
KARVEX_VERSION=@PROJECT_VERSION@
KARVEX_INSTALL_DIR=@KARVEX_INSTALL_DIR@
KARVEX_LIBZIP_SONAME=@KARVEX_LIBZIP_SONAME@
KARVEX_TARGET_BITS=@KARVEX_TARGET_BITS@
]=] @ONLY)
