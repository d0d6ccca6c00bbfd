# The Debian package: `cpack -G DEB` in a build folder makes
# vokhead_<version>_<arch>.deb with what `cmake --install` installs: the
# program, its manual page, its bash completion, the licence as
# share/doc/vokhead/copyright and the changelog. The package's dependencies
# come from dpkg-shlibdeps (package dpkg-dev), which CPack runs over the
# program through `file`; scripts/test-all's package stage runs lintian
# over it.
set(CPACK_PACKAGE_NAME vokhead)
set(CPACK_PACKAGE_VENDOR "the vokhead authors")
# The authors, as LICENSE names them, at home.arpa, the local network's
# own domain (RFC 8375): the project has no public mail address, and
# localhost, the plainer way to say so, is refused by lintian as a
# Maintainer (bogus-mail-host). doc/changelog's entries are signed the same.
set(CPACK_PACKAGE_CONTACT "vokhead authors <vokhead@home.arpa>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "edit the author and comment lines of VOK picture files")
set(CPACK_PACKAGE_DESCRIPTION
    "vokhead lists a directory's VOK picture files, lets you choose one by typing\n"
    "names into a one-line edit field, shows its author and comment lines for\n"
    "editing, and rewrites the file with the edited lines and the unchanged\n"
    "picture data. It keeps the screens and keys of the MS-DOS tool for the NEC\n"
    "PC-9801 (the manual page lists the few places it mends), over a terminal\n"
    "or a pipe.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian wants manual pages and changelogs compressed; `cmake --install`
# keeps them plain.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-docs.cmake)
include(CPack)
