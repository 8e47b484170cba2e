# What a sysop installs: both programs, their manual pages, and the guide, the README, the
# licence, the change log and the example board as documentation. `cpack -G DEB` in the build
# directory makes a Debian package of the same files.
include(GNUInstallDirs)

install(TARGETS volpix korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md CHANGELOG.md docs/wiring-a-board.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian looks for a package's licence under this name.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(DIRECTORY docs/services/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/services)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN generator EXCLUDE)
add_subdirectory(docs)

set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane maintainers <korvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "node scan door and node activity utility for a multi-node BBS")
set(CPACK_PACKAGE_DESCRIPTION
  "volpix keeps VOLPIX.DAT, who is on each node of a multi-node board since when and in
which door, from the board's batch files. korvane is the node scan door: it shows the caller
every node's activity, caller and city, with the sysop's status rows and keys on the local
screen.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# dpkg-shlibdeps names the libraries the programs link: the ncurses and telnet runtimes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)

if(KORVANE_TESTS)
  add_test(NAME install_and_package
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install/install_and_package.sh ${PROJECT_BINARY_DIR})
  # The guide's recipe for a telnet caller, run from the guide's text on what is installed.
  add_test(NAME guide_serves_a_telnet_caller
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install/run_the_guide.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_SOURCE_DIR})
endif()
