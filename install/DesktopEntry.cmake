# Run by cmake --install: writes the desktop entry with the launcher's installed path, which is
# known only then. Expects TALLOWICK_ENTRY_TEMPLATE.
set(launcher "${CMAKE_INSTALL_PREFIX}/bin/tallowick")
# The desktop entry standard: a path with a reserved character goes in double quotes, inside
# which ", `, $ and \ take a backslash; the file's string escaping then doubles each backslash,
# and a literal % is written %%.
set(TALLOWICK_EXEC "${launcher}")
if(launcher MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" quoted "${launcher}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "`" "\\`" quoted "${quoted}")
    string(REPLACE "$" "\\$" quoted "${quoted}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    set(TALLOWICK_EXEC "\"${quoted}\"")
endif()
string(REPLACE "%" "%%" TALLOWICK_EXEC "${TALLOWICK_EXEC}")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/tallowick.desktop")
message(STATUS "Installing: ${entry}")
# Its own mode, not the template's: a checkout under umask 002 or from an archive has 0664.
configure_file("${TALLOWICK_ENTRY_TEMPLATE}" "${entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# configure_file makes the folder under the build's umask.
get_filename_component(folder "${entry}" DIRECTORY)
file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                   WORLD_EXECUTE)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
