# Debian packages, one per component, made with `cpack -G DEB` in a build tree:
#   korvex-dev  the engine for game developers: headers, static library, CMake
#               package (find_package(Korvex)), korvex-demo and its manual page
#   tallowin    the demo, in /usr/games, with its manual page
#   skerrow     the example game, in /usr/games, with its manual page
# Included by the top-level CMakeLists.txt when this project is the top level.
include(GNUInstallDirs)

# Debian keeps games and their manual pages (section 6) apart from other programs.
set(KORVEX_INSTALL_GAMESDIR games CACHE STRING "Where the games are installed, relative to the prefix")

install(FILES ${PROJECT_SOURCE_DIR}/docs/man/korvex-demo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT engine)
if(TARGET tallowin)
  install(TARGETS tallowin RUNTIME DESTINATION ${KORVEX_INSTALL_GAMESDIR} COMPONENT demo)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tallowin.6
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT demo)
endif()
if(TARGET skerrow)
  install(TARGETS skerrow RUNTIME DESTINATION ${KORVEX_INSTALL_GAMESDIR} COMPONENT skerrow)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/skerrow.6
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT skerrow)
endif()

set(CPACK_GENERATOR DEB CACHE STRING "Package generators cpack runs when given none")
set(CPACK_PACKAGE_NAME korvex)
set(CPACK_PACKAGE_VENDOR "Korvex")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(KORVEX_PACKAGE_MAINTAINER "Korvex maintainers <maintainers@korvex.invalid>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${KORVEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL engine)
if(TARGET tallowin)
  list(APPEND CPACK_COMPONENTS_ALL demo)
endif()
if(TARGET skerrow)
  list(APPEND CPACK_COMPONENTS_ALL skerrow)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps names the runtime libraries the programs load (SFML, Boost,
# SDL2, fontconfig, X11, the C++ runtime) under their Debian names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without dpkg-shlibdeps CPack would leave those out without a word.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/KorvexCPackChecks.cmake)

set(CPACK_DEBIAN_ENGINE_PACKAGE_NAME korvex-dev)
set(CPACK_DEBIAN_ENGINE_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_COMPONENT_ENGINE_DESCRIPTION
    "2D game engine with input recording and replay (development files)\n"
    "Korvex is a small C++17 2D game engine built on SFML: an entity-component-system\n"
    "on a fixed 60 Hz step with interpolated drawing, whose inputs can be recorded\n"
    "into a compact stream and played back exactly. This package holds the headers,\n"
    "the static library and the CMake package (find_package(Korvex)), and\n"
    "korvex-demo, which checks, dumps and compares recorded streams and replay files.")
# A static library with a CMake configuration: a game that links it needs the
# development files of everything the engine uses, its private platform
# libraries included, and pkg-config, through which the configuration finds them.
set(CPACK_DEBIAN_ENGINE_PACKAGE_DEPENDS
    "libsfml-dev (>= 2.5), libboost-dev (>= 1.74), libboost-filesystem-dev (>= 1.74), libboost-system-dev (>= 1.74), libboost-program-options-dev (>= 1.74), libeasyloggingpp-dev, libsdl2-dev, libfontconfig-dev, libx11-dev, libxrandr-dev, pkg-config")
set(CPACK_DEBIAN_ENGINE_PACKAGE_RECOMMENDS "cmake (>= 3.25), g++")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME tallowin)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION games)
string(CONCAT CPACK_COMPONENT_DEMO_DESCRIPTION
    "demo of the Korvex engine's input recording and replay\n"
    "A white ball moved with the arrow keys. The first move starts recording;\n"
    "SPACE stops it, the ball jumps back to the centre and retraces its path from\n"
    "the recorded stream. Recordings can be saved as replay files, played again\n"
    "and verified without a window.")
# The overlay asks fontconfig for Arial, which Liberation Sans stands in for.
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "fonts-liberation")

set(CPACK_DEBIAN_SKERROW_PACKAGE_NAME skerrow)
set(CPACK_DEBIAN_SKERROW_PACKAGE_SECTION games)
string(CONCAT CPACK_COMPONENT_SKERROW_DESCRIPTION
    "top-down arena game: a craft against waves of drones\n"
    "Fly a craft with WASD or the arrow keys, aim with the mouse and fire at the\n"
    "drones that enter the arena from its edges, steer for the craft and split\n"
    "when shot; the fifth wave brings thousands. The example game of the Korvex\n"
    "engine: every game is recorded, pointer and random seed included, and\n"
    "replays exactly.")
# The overlay asks fontconfig for Arial, as the demo's does.
set(CPACK_DEBIAN_SKERROW_PACKAGE_DEPENDS "fonts-liberation")

include(CPack)
