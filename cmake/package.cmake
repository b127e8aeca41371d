# Read by cpack before it makes the package: what only a package needs.
if(NOT CPACK_PACKAGE_CONTACT)
  message(FATAL_ERROR "the package has no maintainer: configure with -DKAVLO_MAINTAINER=\"Name <address>\", "
                      "or make it with scripts/package.sh")
endif()

# kavlo loads libtiff itself, so dpkg-shlibdeps does not see it: the shlibs
# entry of the package that holds the library gives the dependency as
# dpkg-shlibdeps would write it.
execute_process(COMMAND dpkg-query -S "${CPACK_KAVLO_TIFF_LIBRARY}" OUTPUT_VARIABLE owner COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[^:]+" package "${owner}")
execute_process(COMMAND dpkg-query --control-show "${package}" shlibs OUTPUT_VARIABLE shlibs
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^libtiff\\.so\\.([0-9]+)$" unused "${CPACK_KAVLO_TIFF_SONAME}")
string(REGEX MATCH "libtiff ${CMAKE_MATCH_1} ([^\n]+)" unused "${shlibs}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no shlibs entry for ${CPACK_KAVLO_TIFF_SONAME} in ${package}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
