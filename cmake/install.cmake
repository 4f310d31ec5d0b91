# What `cmake --install` puts where (GNUInstallDirs), and the Debian packages
# that CPack builds from it (scripts/package.sh): zpx, the programs and
# what they use (the component zpx), and zpx-dev, the picture library to
# build programs on (the component dev).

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
              docs/screenshot-window.png docs/screenshot-picture.png docs/web-page.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES demo/picture.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/demo)
install(PROGRAMS demo/run.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/demo)

# The picture library: its header, the archive of it and the layers below
# it, and zpx.pc, which names the libraries the archive calls (a program
# links with `pkg-config --static --libs zpx`; the archive is all there is).
foreach(dir IN ITEMS includedir libdir)
  string(TOUPPER ${dir} name)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${name}})
    set(zpx_pc_${dir} ${CMAKE_INSTALL_${name}})
  else()
    set(zpx_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${name}}")
  endif()
endforeach()
configure_file(cmake/zpx.pc.in ${CMAKE_BINARY_DIR}/zpx.pc @ONLY)
install(FILES include/zpx/picture.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zpx COMPONENT dev)
install(TARGETS zpx_library ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# Stripped (the package's files are) of its debugging information alone:
# its symbols are what programs link.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(installed_archive "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:zpx_library>")
else()
  set(installed_archive "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:zpx_library>")
endif()
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\$ENV{DESTDIR}${installed_archive}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/zpx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
set(dev_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/zpx-dev)
install(FILES packaging/copyright DESTINATION ${dev_docdir} COMPONENT dev)
install(FILES examples/to_png.cpp DESTINATION ${dev_docdir}/examples COMPONENT dev)

# The Debian packages. zpx depends on the packages of the libraries the
# programs link, as dpkg-shlibdeps (dpkg-dev) finds them, and on the glyphs
# of graphic text, which no program links; zpx-dev on zpx of its version
# (its messages) and on the development packages of the libraries zpx.pc
# names.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL zpx dev)
set(CPACK_PACKAGE_NAME zpx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zpx developers <zpx@localhost>")
set(CPACK_DEBIAN_ZPX_PACKAGE_NAME zpx)
set(CPACK_DEBIAN_ZPX_DESCRIPTION
    "command interpreter of the PC-9801 graphics screen\n\
zpx loads, saves, draws and presents the pictures of the NEC PC-9801 (MAG, MAKI,\n\
Pi, BMP, ZPF, FRM and plane files) on a software model of the machine;\n\
zpx-monitor shows the machine's screen in a window or writes it as a PNG;\n\
zpx-thumbnailer gives file managers the pictures' thumbnails.")
set(CPACK_DEBIAN_ZPX_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_ZPX_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ZPX_PACKAGE_DEPENDS "unifont")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME zpx-dev)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "picture library of zpx: PC-9801 pictures in other programs\n\
The static library, its C++ header <zpx/picture.h> and its pkg-config file\n\
(zpx) for reading, describing and writing the pictures of the NEC PC-9801\n\
(MAG, MAKI, Pi, BMP, ZPF, FRM and plane files) and PNG with the very readers\n\
and writers of zpx.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "zpx (= ${PROJECT_VERSION}), libpng-dev, libdeflate-dev, libimagequant-dev")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
