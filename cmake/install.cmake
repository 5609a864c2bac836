# What `cmake --install` lays out and `cpack -G DEB` packs: the program, its shipped plugins in
# the resource folder share/lekta, the desktop entry, the icon and the AppStream metainfo.
# Test programs, lekta-dispatch and the benchmarks are not installed.
include(GNUInstallDirs)

set(LEKTA_APP_ID "app.lekta")

install(TARGETS lekta RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/plugins/" DESTINATION "${CMAKE_INSTALL_DATADIR}/lekta/plugins"
  USE_SOURCE_PERMISSIONS
  PATTERN "__pycache__" EXCLUDE)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/${LEKTA_APP_ID}.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/${LEKTA_APP_ID}.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${PROJECT_SOURCE_DIR}/app/icons/32x32.png"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps" RENAME "${LEKTA_APP_ID}.png")
# Debian keeps a package's change log compressed, without a time stamp in the gzip header.
set(lekta_changelog "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging")
execute_process(COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/packaging/changelog"
  OUTPUT_FILE "${lekta_changelog}" COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${lekta_changelog}"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The Debian package.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lekta")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Lekta developers <developers@lekta.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal library of e-books")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lekta keeps e-books in one library folder: it imports book files, finds
 and edits their details, and opens them in its own reader.")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "text")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Metadata lookup and calibre import call calibre's own programs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "calibre")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lekta.app")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
