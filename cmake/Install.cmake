# Installation and the Debian package.
#
# The game lives where the program looks for it, whatever the prefix: the program and the tools in
# /opt/velmora/skyfowl/bin, the game data (with its shaders) in /opt/velmora/skyfowl/data. The
# prefix (/usr/local by default, /usr in the package) takes what the desktop looks for: the
# `skyfowl` command in PREFIX/games, the tools' commands in PREFIX/bin, the menu entry, the icons,
# and the README, the script API reference (docs/api.md) and licence notes in
# PREFIX/share/doc/skyfowl. DESTDIR stages all of it.
# Nothing is installed in /var/opt/velmora/skyfowl: the program creates it when it may, and
# every other player's state goes to their own XDG data folder.
include(GNUInstallDirs)

set(SKYFOWL_VERSION 1.0.0)
set(SKYFOWL_HOME /opt/velmora/skyfowl)
set(SKYFOWL_MAINTAINER "Skyfowl developers <skyfowl@velmora.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(SKYFOWL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(SKYFOWL_STAGE ${CMAKE_BINARY_DIR}/packaging)

# ---- program, tools, data ----
# Every tools/<name>.cpp target, as the top-level build makes them.
file(GLOB tool_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
set(SKYFOWL_TOOLS)
foreach(tool_src ${tool_sources})
  get_filename_component(tool ${tool_src} NAME_WE)
  if(TARGET ${tool})
    list(APPEND SKYFOWL_TOOLS ${tool})
  endif()
endforeach()
install(TARGETS skyfowl ${SKYFOWL_TOOLS} RUNTIME DESTINATION ${SKYFOWL_HOME}/bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${SKYFOWL_HOME}/data)
# What skyfowl --new copies; make-assets.sh stays executable in the copies.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/starter/ DESTINATION ${SKYFOWL_HOME}/starter
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/starter/make-assets.sh DESTINATION ${SKYFOWL_HOME}/starter)

# Commands on the PATH: links across top-level directories are absolute. They are made in the
# build tree and installed as links, so DESTDIR and CPack's staging need no special handling.
file(MAKE_DIRECTORY ${SKYFOWL_STAGE}/games ${SKYFOWL_STAGE}/bin)
file(CREATE_LINK ${SKYFOWL_HOME}/bin/skyfowl ${SKYFOWL_STAGE}/games/skyfowl SYMBOLIC)
install(FILES ${SKYFOWL_STAGE}/games/skyfowl DESTINATION games)
foreach(tool ${SKYFOWL_TOOLS})
  file(CREATE_LINK ${SKYFOWL_HOME}/bin/${tool} ${SKYFOWL_STAGE}/bin/${tool} SYMBOLIC)
  install(FILES ${SKYFOWL_STAGE}/bin/${tool} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# ---- menu entry and icons: the PNG sizes of the hicolor theme are rendered from our SVG ----
install(FILES ${SKYFOWL_PACKAGING_DIR}/skyfowl.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SKYFOWL_PACKAGING_DIR}/skyfowl.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_files)
foreach(size 16 24 32 48 64 128 256)
  set(icon ${SKYFOWL_STAGE}/icons/${size}x${size}/skyfowl.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SKYFOWL_STAGE}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon} ${SKYFOWL_PACKAGING_DIR}/skyfowl.svg
    DEPENDS ${SKYFOWL_PACKAGING_DIR}/skyfowl.svg
    COMMENT "Rendering the ${size}x${size} icon" VERBATIM)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# ---- documents: README, licence notes, the manual page and the package's changelog (both
# compressed, without a time stamp, as Debian wants) ----
set(changelog ${SKYFOWL_STAGE}/changelog.Debian.gz)
set(manpage ${SKYFOWL_STAGE}/skyfowl.6.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9nc ${SKYFOWL_PACKAGING_DIR}/changelog > ${changelog}
  DEPENDS ${SKYFOWL_PACKAGING_DIR}/changelog VERBATIM)
add_custom_command(OUTPUT ${manpage}
  COMMAND gzip -9nc ${SKYFOWL_PACKAGING_DIR}/skyfowl.6 > ${manpage}
  DEPENDS ${SKYFOWL_PACKAGING_DIR}/skyfowl.6 VERBATIM)
add_custom_target(skyfowl_install_files ALL DEPENDS ${icon_files} ${changelog} ${manpage})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/api.md
              ${SKYFOWL_PACKAGING_DIR}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
# The paths under /opt are this game's fixed home, and Lua is built in on purpose (float numbers).
install(FILES ${SKYFOWL_PACKAGING_DIR}/lintian-overrides RENAME skyfowl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# ---- the Debian package: cpack -G DEB in the build folder ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skyfowl)
set(CPACK_PACKAGE_VERSION ${SKYFOWL_VERSION})
set(CPACK_PACKAGE_CONTACT "${SKYFOWL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "physics puzzle game with birds and towers")
set(CPACK_PACKAGE_DESCRIPTION
    "Skyfowl is a 2D physics puzzle game: fling shots from a launcher at towers of
wood, stone and glass, and knock out every target before the shots run out.
Levels, menus and rules are Lua scripts run by a native engine host with an
OpenGL ES 2.0 window, Box2D physics, particles, PulseAudio sound, and settings
and high scores kept for each player.

The package also holds the content tools for game makers (zelq-lua,
zelq-bundle and others), in /opt/velmora/skyfowl/bin and on the PATH.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but loaded at run time: Mesa's EGL driver and its software rasteriser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl-mesa0, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
