# Read by cpack before it makes each package. A Debian package installs below /usr only (files
# in /usr/local are the local administrator's), and the paths the build wrote into the manual
# pages and the conffile are its configure-time prefix's: a build for another prefix makes none.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "pelmora: a Debian package is made from a build for the prefix /usr, and "
    "this build's prefix is ${CPACK_PACKAGING_INSTALL_PREFIX}: make it with "
    "`cmake --workflow --preset package`, or configure with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
