# Run by CPack before each package is made: the installed program learns its package's kind
# from data/package-format.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(kind rpm)
else()
  set(kind deb)
endif()
file(WRITE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/opt/orvandelconnect/data/package-format" "${kind}\n")
