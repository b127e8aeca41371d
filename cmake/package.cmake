# Read by cpack before it makes the package: what only a package needs.
if(NOT CPACK_PACKAGE_CONTACT)
  message(FATAL_ERROR "the package has no maintainer: configure with -DKAVLO_MAINTAINER=\"Name <address>\", "
                      "or make it with scripts/package.sh")
endif()

# kavlo loads libpng, libdeflate, zlib, libtiff, giflib, libjpeg, libwebp,
# libwebpdemux and nettle itself,
# so dpkg-shlibdeps does not see them: the shlibs entry of the package that
# holds each library gives the dependency as dpkg-shlibdeps would write it.
set(depends "")
set(substvars "")
foreach(library soname IN ZIP_LISTS CPACK_KAVLO_LOADED_LIBRARIES CPACK_KAVLO_LOADED_SONAMES)
  # With /usr merged, a library that was in /lib (zlib's) is found under
  # /usr/lib but still listed by dpkg under /lib.
  execute_process(COMMAND dpkg-query -S "${library}" OUTPUT_VARIABLE owner RESULT_VARIABLE unlisted
                  ERROR_QUIET)
  if(unlisted AND library MATCHES "^/usr(/lib/.*)$")
    execute_process(COMMAND dpkg-query -S "${CMAKE_MATCH_1}" OUTPUT_VARIABLE owner COMMAND_ERROR_IS_FATAL ANY)
  elseif(unlisted)
    message(FATAL_ERROR "dpkg lists no package holding ${library}")
  endif()
  string(REGEX MATCH "^[^:]+" package "${owner}")
  execute_process(COMMAND dpkg-query --control-show "${package}" shlibs OUTPUT_VARIABLE shlibs
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^(.+)\\.so\\.([0-9]+)$" unused "${soname}")
  string(REGEX MATCH "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ([^\n]+)" unused "${shlibs}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no shlibs entry for ${soname} in ${package}")
  endif()
  set(dependency "${CMAKE_MATCH_1}")
  list(APPEND depends "${dependency}")
  string(REGEX REPLACE "^lib([a-z]+).*" "loaded:\\1" name "${soname}")
  string(APPEND substvars "${name}?=${dependency}\n")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# libkavlo0 loads libpng, libdeflate, zlib, libtiff, giflib, libjpeg,
# libwebp and libwebpdemux as kavlo does: scripts/package.sh gives its
# control file the same entries, as ${loaded:png}, ${loaded:deflate},
# ${loaded:z}, ${loaded:tiff}, ${loaded:gif}, ${loaded:jpeg}, ${loaded:webp}
# and ${loaded:webpdemux} ("?=" marks them optional: nettle's is not used).
if(CPACK_KAVLO_LOADED_SUBSTVARS)
  file(WRITE "${CPACK_KAVLO_LOADED_SUBSTVARS}" "${substvars}")
endif()
