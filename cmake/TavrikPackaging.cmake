# Debian packages of the install components (`cpack -G DEB` in a build tree):
#   libtavrik0     runtime: libTavrikd.so.0 and the module plug-in beside it
#   libtavrik-dev  dev: the header, tavrik.pc, the CMake package, the .so link
#   tavrik-tools   tools: tavrik-play, tavrik-devices, tavrik-decode
# Installed under /usr, where the loader, pkg-config and CMake look without
# being told.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrik)
set(CPACK_PACKAGE_VENDOR Tavrik)
set(CPACK_PACKAGE_CONTACT "Tavrik developers <tavrik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sound library for games: 2D and 3D voices, streaming, room effects")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtavrik${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtavrik-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tavrik-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "The shared library libTavrikd.so.${PROJECT_VERSION_MAJOR} and its module plug-in")
set(CPACK_COMPONENT_DEV_DESCRIPTION "The C header, pkg-config file and CMake package for building against Tavrik")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "tavrik-play, tavrik-devices and tavrik-decode")

# What the binaries link comes from dpkg-shlibdeps. The codec libraries are
# opened on the first sound that needs them, so no linker sees them: they are
# named here, by the sonames the build was made against (Debian names such a
# package after its soname: libavformat.so.59 is in libavformat59).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library package names its soname for packages built against it, and has
# the loader's cache brought up to date when it is installed or removed.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/libtavrik/triggers)
pkg_check_modules(TAVRIK_DEB_FFMPEG QUIET libavformat libavcodec libavutil libswresample)
set(tavrik_loaded_on_use libvorbisfile3)
foreach(library IN ITEMS libavformat libavcodec libavutil libswresample)
  string(REGEX MATCH "^[0-9]+" major "${TAVRIK_DEB_FFMPEG_${library}_VERSION}")
  if(major)
    list(APPEND tavrik_loaded_on_use ${library}${major})
  endif()
endforeach()
list(JOIN tavrik_loaded_on_use ", " CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS)
# Settings that depend on where cpack stages the packages (cpack -B moves it).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/TavrikCPackStaging.cmake)
set(CPACK_TAVRIK_LIBDIR ${CMAKE_INSTALL_LIBDIR})

include(CPack)
