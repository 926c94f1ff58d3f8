# The Debian package, built by cpack -G DEB from a build configured with TALLOWICK_PACKAGE=ON
# and the prefix /usr (tools/build-package.sh does both).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowick)
set(CPACK_PACKAGE_VENDOR "The Tallowick developers")
set(CPACK_PACKAGE_CONTACT "The Tallowick developers <developers@tallowick.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The settings go to /etc and the links into the program folder by absolute paths.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# The folders CPack makes for the package, whatever the build's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "login with a user ID and password, and its list of users
Tallowick is a small desktop program that guards access with a user ID and a
password and keeps the list of users who may log in, in an SQLite user file or
on a PostgreSQL server. Administrators add, edit and delete users in its
dialogs or with the command-line companion tallowick-admin.")
# The libraries the binaries link, found by dpkg-shlibdeps; adduser for the group the
# maintainer script makes; debconf for the installation's questions; Liberation Sans, the free font closest in metrics to the forms'
# MS Sans Serif, so that labels keep clear of their fields; libpq only for the server store,
# loaded when it is first used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, debconf (>= 0.5) | debconf-2.0, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpq5")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/config
    ${CMAKE_CURRENT_LIST_DIR}/debian/templates
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
