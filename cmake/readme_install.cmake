# The README installed in share/doc/kavlo is its part for users: the text
# before the line "<!-- the part for users ends here -->", after which come
# the links to doc/ that only a clone of the sources has. The pictures that
# part shows (doc/NAME.png) are installed beside it and its links to them
# made relative to it, so every link of the installed README leads to a file
# installed with it. Done when CMake configures, as the README changes
# rarely and configuring again follows it.
set(kavlo_readme_end "\n<!-- the part for users ends here -->\n")
file(READ README.md kavlo_readme)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)
string(FIND "${kavlo_readme}" "${kavlo_readme_end}" kavlo_readme_length)
if(kavlo_readme_length EQUAL -1)
  message(FATAL_ERROR "README.md has no line \"<!-- the part for users ends here -->\" to end its part for users")
endif()
string(SUBSTRING "${kavlo_readme}" 0 ${kavlo_readme_length} kavlo_readme)
# A link's target alone, "(doc/NAME.png)": a list element holding "]" would
# not be split from the next.
string(REGEX MATCHALL "\\(doc/[A-Za-z0-9_-]+\\.png\\)" kavlo_readme_links "${kavlo_readme}")
set(kavlo_readme_pictures "")
foreach(link IN LISTS kavlo_readme_links)
  string(REGEX REPLACE "^\\((.*)\\)$" "\\1" picture "${link}")
  if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${picture}")
    message(FATAL_ERROR "README.md shows ${picture}, which is not there")
  endif()
  list(APPEND kavlo_readme_pictures "${PROJECT_SOURCE_DIR}/${picture}")
endforeach()
list(REMOVE_DUPLICATES kavlo_readme_pictures)
string(REGEX REPLACE "\\]\\(doc/([A-Za-z0-9_-]+\\.png)\\)" "](\\1)" kavlo_readme "${kavlo_readme}")
# Written only when it changes, so that a configure leaves the file's time.
set(kavlo_readme_old "")
if(EXISTS ${CMAKE_CURRENT_BINARY_DIR}/README.md)
  file(READ ${CMAKE_CURRENT_BINARY_DIR}/README.md kavlo_readme_old)
endif()
if(NOT "${kavlo_readme_old}" STREQUAL "${kavlo_readme}\n")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.md "${kavlo_readme}\n")
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.md ${kavlo_readme_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR})
