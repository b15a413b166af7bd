# Installation and the Debian package.
#
# `cmake --install <build>` puts the three programs into bin/, their manual
# pages into share/man/man1, the example resource file into
# share/doc/vistrel-suite and the desktop entries into share/applications.
# `cpack -G DEB` in the build directory packs the same tree (prefix /usr) into
# vistrel-suite_<version>_<arch>.deb. Both use the programs already built;
# neither builds anything.
include(GNUInstallDirs)

set(SUITE_PACKAGE_NAME vistrel-suite)
set(SUITE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${SUITE_PACKAGE_NAME})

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
  ${CMAKE_SOURCE_DIR}/doc/vistrel.1
  ${CMAKE_SOURCE_DIR}/doc/reelbox.1
  ${CMAKE_SOURCE_DIR}/doc/seqpeek.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
  ${CMAKE_SOURCE_DIR}/doc/Xresources.example
  ${CMAKE_SOURCE_DIR}/README.md
  DESTINATION ${SUITE_DOC_DIR})
install(FILES
  ${CMAKE_SOURCE_DIR}/doc/vistrel.desktop
  ${CMAKE_SOURCE_DIR}/doc/reelbox.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vistrel suite developers <vistrel-suite@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MPEG-1 video player, browser and header report for X11")
set(CPACK_PACKAGE_DESCRIPTION
  "vistrel decodes MPEG-1 video elementary streams (ISO/IEC 11172-2) in software and shows them in an X window with thirteen dither modes, rewind and fast motion in both directions. reelbox is a directory browser that starts the player. seqpeek prints the sequence header of a stream.")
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
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${SUITE_PACKAGE_NAME})
include(CPack)
