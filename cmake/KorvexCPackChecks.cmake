# Run by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(KORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(KORVEX_FILE_UTILITY file)
  if(NOT KORVEX_DPKG_SHLIBDEPS OR NOT KORVEX_FILE_UTILITY)
    message(FATAL_ERROR "The Debian packages need dpkg-shlibdeps and file to name the libraries the "
                        "programs load: apt-get install dpkg-dev file")
  endif()
endif()
