# What `cmake --install` puts where (GNUInstallDirs), and the Debian package
# that CPack builds from it (scripts/package.sh).

install(TARGETS zpx zpx-monitor zpx-view zpx-thumbnailer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zpx-monitor-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zpx)
set(installed_pages ${ZPX_MAN_DIR}/zpx.1 ${ZPX_MAN_DIR}/zpx-monitor.1 ${ZPX_MAN_DIR}/zpx-thumbnailer.1)
if(TARGET zpx-convert)
  install(TARGETS zpx-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND installed_pages ${ZPX_MAN_DIR}/zpx-convert.1)
endif()
install(FILES ${installed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES desktop/zpx-monitor.desktop desktop/zpx-view.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES desktop/zpx.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
# File managers' thumbnails: an entry in the freedesktop thumbnailers' folder.
install(FILES desktop/zpx.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES desktop/zpx.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The page, when it has been built (scripts/web.sh; scripts/package.sh
# builds it where emscripten is installed): a folder to open from the disk
# or to serve as it is.
set(ZPX_WEB_PAGE ${CMAKE_SOURCE_DIR}/build-web/page CACHE PATH "The built page (scripts/web.sh) to install, if it is there")
if(EXISTS ${ZPX_WEB_PAGE}/index.html)
  install(DIRECTORY ${ZPX_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zpx/web)
endif()

install(FILES README.md LICENSE docs/keys.md docs/machine.md docs/resident_palette.md docs/formats.md
              docs/screenshot-window.png docs/screenshot-picture.png docs/web-page.png docs/web-page.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES demo/picture.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/demo)
install(PROGRAMS demo/run.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/demo)

# The Debian package: its dependencies are the packages of the libraries the
# programs link, as dpkg-shlibdeps (dpkg-dev) finds them, libimagequant's,
# which the programs load when they reduce a picture's colours, and the
# glyphs of graphic text, which no program links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zpx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zpx developers <zpx@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command interpreter of the PC-9801 graphics screen")
set(CPACK_PACKAGE_DESCRIPTION
    "zpx loads, saves, draws and presents the pictures of the NEC PC-9801 (MAG, MAKI,\n\
Pi, BMP, ZPF, FRM and plane files) on a software model of the machine;\n\
zpx-monitor shows the machine's screen in a window or writes it as a PNG;\n\
zpx-thumbnailer gives file managers the pictures' thumbnails.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unifont, libimagequant0")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
