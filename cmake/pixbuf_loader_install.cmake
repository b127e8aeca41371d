# The desktop's install, a component of its own, pixbuf-loader (Debian's
# kavlo-pixbuf-loader): the gdk-pixbuf module in gdk-pixbuf's module folder
# under the prefix, the MIME type in share/mime/packages and the
# thumbnailer entry in share/thumbnailers, with the copyright and the
# changelog in a folder of its own under share/doc. Debian's triggers
# refresh gdk-pixbuf's loader cache and the MIME database when the files
# come or go; an install into a prefix of its own leaves that to its user
# (update-mime-database PREFIX/share/mime, gdk-pixbuf-query-loaders).
if(NOT TARGET kavlo_pixbuf_loader)
  return()
endif()

set(kavlo_pixbuf_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kavlo-pixbuf-loader)
install(TARGETS kavlo_pixbuf_loader LIBRARY DESTINATION ${KAVLO_PIXBUF_MODULEDIR} COMPONENT pixbuf-loader)
install(FILES desktop/kavlo-picture.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        COMPONENT pixbuf-loader)
install(FILES desktop/kavlo.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers
        COMPONENT pixbuf-loader)
# A stripped install drops the module's .comment section too, as the
# program's and the library's.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KAVLO_PIXBUF_MODULEDIR}/$<TARGET_FILE_NAME:kavlo_pixbuf_loader>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT pixbuf-loader)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${kavlo_pixbuf_docdir} COMPONENT pixbuf-loader)
if(KAVLO_MAINTAINER)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${kavlo_pixbuf_docdir}
          COMPONENT pixbuf-loader)
  configure_file(cmake/pixbuf_loader.control.in pixbuf-loader/debian/control @ONLY)
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/changelog pixbuf-loader/debian/changelog COPYONLY)
endif()
