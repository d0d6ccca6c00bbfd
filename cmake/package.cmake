# The Debian package: `cpack -G DEB` in a build folder makes
# vokhead_<version>_<arch>.deb with the program and its manual page. The
# package's dependencies come from dpkg-shlibdeps (package dpkg-dev), which
# CPack runs over the program through `file`.
set(CPACK_PACKAGE_NAME vokhead)
set(CPACK_PACKAGE_VENDOR "vokhead maintainers")
set(CPACK_PACKAGE_CONTACT "vokhead maintainers <maintainers@users.noreply.c-seed-6f0933e3.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "edit the author and comment lines of VOK picture files")
set(CPACK_PACKAGE_DESCRIPTION
    "vokhead lists a directory's VOK picture files, lets you choose one by typing\n"
    "names into a one-line edit field, shows its author and comment lines for\n"
    "editing, and rewrites the file with the edited lines and the unchanged\n"
    "picture data. It keeps the behaviour and the Japanese screens of the MS-DOS\n"
    "tool for the NEC PC-9801, over a terminal or a pipe.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian wants manual pages compressed; `cmake --install` keeps it plain.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-manual.cmake)
include(CPack)
