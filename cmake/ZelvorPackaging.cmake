# The packages, made with CPack from the install rules (cpack in a build directory):
#   Linux:   zelvor-updater_<version>_amd64.deb: the programs, the udev rule, the desktop entry,
#            icons, the Intel HEX MIME type, manual pages; dependencies worked out from the
#            binaries by dpkg-shlibdeps; maintainer scripts that reload udev's rules.
#   Windows: Zelvor_Updater_<version>_win64.zip: the dialog .exe, zelvor-updater-cli.exe,
#            zelvor-hexinfo.exe and a short text on their use.
include_guard(GLOBAL)

set(CPACK_PACKAGE_VENDOR "Zelvor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware updater for devices with a Zelvor USB HID bootloader")
# Lines of at most 79 characters: CPack puts them into the control file as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Zelvor Updater writes new firmware into a device through its USB HID\n"
    "bootloader: it checks the Intel HEX file, erases the device's program flash,\n"
    "writes the file and verifies it by CRC.\n"
    "\n"
    "This package holds the desktop app (zelvor-updater), the terminal tool for\n"
    "scripts and production lines (zelvor-updater-cli), the firmware file checker\n"
    "(zelvor-hexinfo), and the udev rule that lets the person at the machine open\n"
    "the bootloader.")
set(CPACK_PACKAGE_CONTACT "Zelvor Updater developers <updater@zelvor.example>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "Zelvor_Updater_${PROJECT_VERSION}_win64")
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME zelvor-updater)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
        ${PROJECT_SOURCE_DIR}/packaging/deb/postinst
        ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
endif()

include(CPack)
