# What `cmake --install` puts where, and the packages CPack makes from it:
# a Debian package on Linux, a zip (program, README and manual, licence, sample
# script and the demo capture it names) for Windows.
# The documentation folder is named after the package, not the project.
set(CMAKE_INSTALL_DOCDIR share/doc/quorvanel)
include(GNUInstallDirs)
# The sample script runs where it is installed: its capture lies beside it.
set(QUORVANEL_DEMO_FRAMES data/demo/reference.bmp data/demo/frame1.bmp data/demo/frame2.bmp data/demo/frame3.bmp
    data/demo/frame4.bmp data/demo/frame5.bmp data/demo/frame6.bmp)

if(WIN32)
  install(TARGETS quorvanel RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(FILES docs/manual.md docs/report-demo.png DESTINATION docs)
  install(FILES data/demo/script.txt DESTINATION . RENAME ScriptQuorvanel2.txt)
  install(FILES ${QUORVANEL_DEMO_FRAMES} DESTINATION .)
else()
  install(TARGETS quorvanel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The README links to the manual as docs/manual.md: keep that path.
  install(FILES docs/manual.md docs/report-demo.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
  install(FILES data/demo/script.txt ${QUORVANEL_DEMO_FRAMES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES docs/quorvanel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME quorvanel)
set(CPACK_PACKAGE_VENDOR "The Quorvanel authors")
set(CPACK_PACKAGE_CONTACT "The Quorvanel authors <quorvanel@users.noreply.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_FILE_NAME quorvanel-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME quorvanel-${PROJECT_VERSION}-windows-x86_64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_LICENSE MIT)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvanel brings every frame of a lunar or planetary capture into register
with a reference frame (a global shift and angle search, then an optional
block-by-block warp), writes each registered frame, logs its shift and stacks
them into a composite. A run is described by a script of French commands.
Licence: MIT.")
  find_program(QUORVANEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(QUORVANEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()
# Installing and packaging need the program alone: CPack builds it and not
# every target of the tree (the tests and benchmarks take most of the time).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_INSTALL_COMMANDS "${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target quorvanel")
include(CPack)
