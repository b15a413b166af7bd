# Installation and the Debian package.
#
# `cmake --install <build>` puts the three programs into bin/, their manual
# pages into share/man/man1, the example resource file into
# share/doc/vistrel-suite and the desktop entries into share/applications.
# `cpack -G DEB` in the build directory packs the same tree (prefix /usr),
# the binaries stripped, into vistrel-suite_<version>_<arch>.deb, laid out as
# Debian's policy asks (lintian finds nothing): the manual pages and the
# changelog compressed with gzip -9n, the copyright file in the doc folder.
# Both use the programs already built; neither builds anything (the build
# makes the compressed pages and the changelog).
include(GNUInstallDirs)

set(SUITE_PACKAGE_NAME vistrel-suite)
set(SUITE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${SUITE_PACKAGE_NAME})
set(SUITE_PACKAGE_MAINTAINER "vistrel suite developers <vistrel-suite@example.org>"
  CACHE STRING "The Debian package's Maintainer and its changelog's signature: name <address>")

# The manual pages and the Debian changelog (doc/changelog.in, the package
# maintainer filled in), compressed as Debian packages carry them: gzip at
# its best, without name or time stamp, so the same input gives the same bytes.
find_program(SUITE_GZIP gzip REQUIRED)
set(SUITE_DOC_BUILD_DIR ${CMAKE_BINARY_DIR}/doc)
configure_file(${CMAKE_SOURCE_DIR}/doc/changelog.in ${SUITE_DOC_BUILD_DIR}/changelog @ONLY)
set(SUITE_COMPRESSED_DOCS "")
foreach(source ${CMAKE_SOURCE_DIR}/doc/vistrel.1 ${CMAKE_SOURCE_DIR}/doc/reelbox.1
               ${CMAKE_SOURCE_DIR}/doc/seqpeek.1 ${SUITE_DOC_BUILD_DIR}/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${SUITE_DOC_BUILD_DIR}/${name}.gz
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${SUITE_GZIP} ${source}
            ${SUITE_DOC_BUILD_DIR}/${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND SUITE_COMPRESSED_DOCS ${SUITE_DOC_BUILD_DIR}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${SUITE_COMPRESSED_DOCS})

# A program folder may not define its program yet; install what exists.
set(SUITE_PROGRAMS "")
foreach(program vistrel reelbox seqpeek)
  if(TARGET ${program})
    list(APPEND SUITE_PROGRAMS ${program})
  endif()
endforeach()
if(SUITE_PROGRAMS)
  install(TARGETS ${SUITE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES
  ${SUITE_DOC_BUILD_DIR}/vistrel.1.gz
  ${SUITE_DOC_BUILD_DIR}/reelbox.1.gz
  ${SUITE_DOC_BUILD_DIR}/seqpeek.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
  ${CMAKE_SOURCE_DIR}/doc/Xresources.example
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/doc/copyright
  ${SUITE_DOC_BUILD_DIR}/changelog.gz
  DESTINATION ${SUITE_DOC_DIR})
install(FILES
  ${CMAKE_SOURCE_DIR}/doc/vistrel.desktop
  ${CMAKE_SOURCE_DIR}/doc/reelbox.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SUITE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MPEG-1 video player, browser and header report for X11")
# Lines of the extended description stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
vistrel decodes MPEG-1 video elementary streams (ISO/IEC 11172-2) in
software and shows them in an X window with thirteen dither modes, rewind
and fast motion in both directions. reelbox is a directory browser that
starts the player. seqpeek prints the sequence header of a stream.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The interface fonts are the core Helvetica fonts at 12 pixels.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xfonts-75dpi | xfonts-100dpi")
# The dependencies (libx11-6, libxext6 and the C and C++ runtimes, with
# versions) come from the binaries; without dpkg-shlibdeps they are named
# here.
find_program(SUITE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SUITE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libmpg123-0, libpulse0, liba52-0.7.4, libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${SUITE_PACKAGE_NAME})
include(CPack)
