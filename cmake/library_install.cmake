# libkavlo's install, in two components of its own beside the program's
# files, which stay in the default one:
#   library      libkavlo.so.0, what programs run with (Debian's libkavlo0);
#   development  kavlo.h, the libkavlo.so link, libkavlo.a, kavlo.pc, the
#                CMake package, kavlo(3) and the example program, what
#                programs are built with (libkavlo-dev).
# `cmake --install` installs all of them, `--component NAME` one. Each
# component carries the copyright and the changelog in a folder of its own
# under share/doc, as a Debian package of it must.
if(NOT TARGET kavlo_shared)
  return()
endif()

set(kavlo_library_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/libkavlo0)
set(kavlo_development_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/libkavlo-dev)

install(TARGETS kavlo_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT library NAMELINK_COMPONENT development)
install(TARGETS kavlo_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/kavlo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# A stripped install strips as Debian's dh_strip does: the shared library
# loses its .comment section (the compiler's version line) as the program
# does, and the static one its debugging sections and .comment, its members
# written with no time stamps or owners.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:kavlo_shared>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT library)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
      --remove-section=.note --enable-deterministic-archives
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:kavlo_static>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT development)

# kavlo.pc names the prefix the files went under, which only the install
# knows (`cmake --install --prefix DIR`; /usr for the packages), so the
# install writes it: into a file of the build named for the destination, so
# that installs of one build into several prefixes at once (the tests do)
# never write or read each other's.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${KAVLO_LIBRARY_VERSION}\")
  string(SHA1 destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(written \"${CMAKE_BINARY_DIR}/pkgconfig/\${destination}/kavlo.pc\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/kavlo.pc.in\" \"\${written}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
       FILES \"\${written}\")" COMPONENT development)

# The CMake package, kavloConfig.cmake and kavloConfigVersion.cmake: the
# imported target kavlo::kavlo, the shared library with the folder of
# kavlo.h, found from where the files are (they may be moved together). A
# program asking for 0.7 takes any 0.x from 0.7 on: the soname stays
# libkavlo.so.0 while the interface only grows.
include(CMakePackageConfigHelpers)
set(kavlo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kavlo)
set(kavlo_shared_name ${CMAKE_SHARED_LIBRARY_PREFIX}kavlo${CMAKE_SHARED_LIBRARY_SUFFIX})
set(kavlo_library_file ${CMAKE_INSTALL_LIBDIR}/${kavlo_shared_name}.${KAVLO_LIBRARY_VERSION})
set(kavlo_soname ${kavlo_shared_name}.${KAVLO_LIBRARY_SOVERSION})
configure_package_config_file(cmake/kavloConfig.cmake.in kavloConfig.cmake
  INSTALL_DESTINATION ${kavlo_cmake_dir} PATH_VARS CMAKE_INSTALL_INCLUDEDIR kavlo_library_file)
write_basic_package_version_file(kavloConfigVersion.cmake VERSION ${KAVLO_LIBRARY_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kavloConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/kavloConfigVersion.cmake
        DESTINATION ${kavlo_cmake_dir} COMPONENT development)

kavlo_gzip(${PROJECT_SOURCE_DIR}/doc/kavlo.3 kavlo.3)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kavlo.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)
install(FILES examples/pic2ppm.c DESTINATION ${kavlo_development_docdir}/examples COMPONENT development)

foreach(component library development)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${kavlo_${component}_docdir}
          COMPONENT ${component})
  if(KAVLO_MAINTAINER)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${kavlo_${component}_docdir}
            COMPONENT ${component})
  endif()
endforeach()

# The kavlo package holds the program's files alone, CPack making it of the
# default component. scripts/package.sh makes libkavlo0 and libkavlo-dev of
# the other two with dpkg's tools (CPack cannot give a package Multi-Arch),
# in a folder laid out as they expect: libkavlo/debian/ with the control
# file and the changelog, each package's files in debian/PACKAGE. The
# dependencies on libpng and libtiff, which only loading them shows, are
# found as kavlo's are (cmake/package.cmake), and left in
# debian/loaded.substvars.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
if(KAVLO_MAINTAINER)
  configure_file(cmake/libkavlo.control.in libkavlo/debian/control @ONLY)
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/changelog libkavlo/debian/changelog COPYONLY)
  set(CPACK_KAVLO_LOADED_SUBSTVARS ${CMAKE_CURRENT_BINARY_DIR}/libkavlo/debian/loaded.substvars)
endif()
