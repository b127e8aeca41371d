# Read by cpack before it makes the package: what only a package needs.
if(NOT CPACK_PACKAGE_CONTACT)
  message(FATAL_ERROR "the package has no maintainer: configure with -DKAVLO_MAINTAINER=\"Name <address>\", "
                      "or make it with scripts/package.sh")
endif()

# kavlo loads libpng, libtiff and giflib itself, so dpkg-shlibdeps does not see
# them: the shlibs entry of the package that holds each library gives the
# dependency as dpkg-shlibdeps would write it.
set(depends "")
foreach(library soname IN ZIP_LISTS CPACK_KAVLO_LOADED_LIBRARIES CPACK_KAVLO_LOADED_SONAMES)
  execute_process(COMMAND dpkg-query -S "${library}" OUTPUT_VARIABLE owner COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^[^:]+" package "${owner}")
  execute_process(COMMAND dpkg-query --control-show "${package}" shlibs OUTPUT_VARIABLE shlibs
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^(.+)\\.so\\.([0-9]+)$" unused "${soname}")
  string(REGEX MATCH "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ([^\n]+)" unused "${shlibs}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no shlibs entry for ${soname} in ${package}")
  endif()
  list(APPEND depends "${CMAKE_MATCH_1}")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
