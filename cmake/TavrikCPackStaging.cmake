# Read by cpack as it starts each package. The tools link libTavrikd.so.0,
# which is in the runtime package: dpkg-shlibdeps finds it where cpack stages
# that package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_FILE_NAME}/runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_TAVRIK_LIBDIR}")
