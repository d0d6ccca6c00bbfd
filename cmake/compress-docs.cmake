# Run by CPack over the staged files before it packs them: compresses the
# manual pages and the changelog as Debian does (gzip -9n: no name, no time
# stamp, so the package is the same from build to build).
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "(/man/man[1-9]/[^/]+\\.[1-9]|/doc/vokhead/changelog)$")
foreach(file IN LISTS staged)
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
