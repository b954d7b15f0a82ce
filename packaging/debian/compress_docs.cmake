# CPack runs this on its staging tree before it builds the packages: what dh_compress does in a
# Debian build. Debian wants manual pages and changelogs compressed with gzip -9n (no name, no
# time stamp, so the package is reproducible); a plain `cmake --install` keeps them as written.
find_program(GZIP_PROGRAM gzip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$|/share/doc/[^/]+/changelog$")
foreach(document IN LISTS staged)
    execute_process(COMMAND "${GZIP_PROGRAM}" -9nf "${document}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
