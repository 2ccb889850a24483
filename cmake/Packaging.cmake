# The Debian package: `cpack -G DEB` in the build folder, or scripts/package from a clean
# tree. Everything it installs comes from the install rules; this file adds the package's
# own documents and its control fields.

# Debian's documents: the copyright in machine-readable form, the changelog compressed
# (-n: no name or time stamp inside, so the same source gives the same bytes).
set(PACKAGE_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/brindlemark")
configure_file("${PROJECT_SOURCE_DIR}/resources/package/changelog.in"
    "${CMAKE_CURRENT_BINARY_DIR}/package/changelog" @ONLY)
add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz"
    COMMAND gzip -9nkf "${CMAKE_CURRENT_BINARY_DIR}/package/changelog"
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/package/changelog"
    VERBATIM)
add_custom_target(package_changelog ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz")
install(FILES "${PROJECT_SOURCE_DIR}/resources/package/copyright"
              "${CMAKE_CURRENT_BINARY_DIR}/package/changelog.gz"
    DESTINATION "${PACKAGE_DOC_DIR}")
# Lintian's reviewed exceptions, each with its reason in the file.
install(FILES "${PROJECT_SOURCE_DIR}/resources/package/lintian-overrides"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
    RENAME brindlemark)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brindlemark)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Brindlemark developers")
set(CPACK_PACKAGE_CONTACT "Brindlemark maintainers <maintainers@brindlemark.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "employee warning notices filled through LibreOffice")
set(CPACK_PACKAGE_DESCRIPTION [=[
Brindlemark writes an employee warning notice: type its nine fields, look at a
preview of the filled notice and save it as a Word document. The notice is
filled through LibreOffice Writer, which the program runs headless in offices
of its own; a LibreOffice the user has open is never touched.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build may carry debugging information; the package does not.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian has no "office" section; its office programs, LibreOffice Writer among them,
# are filed under editors.
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brindlemark.example.com/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The libraries the program links (Qt, Poppler, the UNO libraries, the C++ runtime) are
# computed by dpkg-shlibdeps. It finds the UNO libraries through the program's RUNPATH
# to LibreOffice's program folder and their versions in the libuno-* packages' shlibs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program runs rather than links: the office's Writer (desktop or headless
# build), the UNO runtime whose unorc and type libraries the UNO bootstrap reads, and the
# template's font, Liberation Sans (metric-compatible with Arial, so that a notice lays
# out alike wherever it is opened). Qt's SQLite driver is a plugin, loaded at run time,
# for the register of issued notices.
# Carlito and Caladea have the metrics of Calibri and Cambria, the fonts of letterheads
# made by Word: without them lines and pages break elsewhere than in Word.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libreoffice-writer, ure, fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea, libqt6sql6-sqlite")
# Not needed for a notice, but wanted: the office's Calc reads spreadsheets given as the
# command line's data, and fonts for names in Chinese, Japanese, Korean (Hangul) and emoji,
# which the Liberation fonts do not cover.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc, fonts-noto-cjk, fonts-noto-color-emoji")

include(CPack)
