# Options and compile settings shared by every target. All options carry the ZELVOR_ prefix.
include_guard(GLOBAL)

option(ZELVOR_BUILD_TESTS "Build the unit, end-to-end and GUI tests" ON)
option(ZELVOR_BUILD_BENCH "Build the benchmarks in bench/" OFF)
option(ZELVOR_BUILD_QT "Build the Linux desktop app (Qt 6 Widgets)" ${UNIX})
option(ZELVOR_FUZZ "Build the libFuzzer targets (clang only)" OFF)
# Off for users: a newer or older compiler's new warning must not stop a build of a release.
# The developers' and CI's presets (dev, tsan, fuzz, mingw) turn it on.
option(ZELVOR_WERROR "Treat compiler warnings as errors" OFF)
set(ZELVOR_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address;undefined or thread")
# 1209:0001 is a pair that an open USB ID registry reserves for testing, not a product's own:
# a build for real boards names the identity their bootloader has.
set(ZELVOR_BOOT_ID "1209:0001" CACHE STRING
    "USB identity VVVV:PPPP (hexadecimal vendor and product ID) of the bootloader's HID interface")

# Each platform service has a Linux and a Windows file; there is no third.
if(NOT WIN32 AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(FATAL_ERROR "Zelvor Updater builds for Linux and for Windows, not for "
        "${CMAKE_SYSTEM_NAME}.")
endif()

if(WIN32)
    set(_zelvor_default_backend win32)
else()
    set(_zelvor_default_backend hidapi)
endif()
set(ZELVOR_HID_BACKEND ${_zelvor_default_backend} CACHE STRING
    "HID backend of the product executables: hidapi (Linux) or win32 (Windows)")
set_property(CACHE ZELVOR_HID_BACKEND PROPERTY STRINGS ${_zelvor_default_backend})
# A backend that this platform cannot build would leave the product programs out without a
# word; refuse it here instead. The simulated bootloader is not a backend of the product: it
# has programs of its own (the -sim ones), built beside the real ones.
if(NOT ZELVOR_HID_BACKEND STREQUAL _zelvor_default_backend)
    message(FATAL_ERROR "ZELVOR_HID_BACKEND=${ZELVOR_HID_BACKEND} is not a HID backend of this "
        "platform; the one there is: ${_zelvor_default_backend}. (The programs against the "
        "simulated bootloader are built anyway, with the suffix -sim.)")
endif()

# The identity goes everywhere from here: the programs (zelvor_boot_id.h in the build's
# generated folder), the udev rule and the manual pages (packaging/). udev compares the sysfs
# text, four lower-case hexadecimal digits, so every copy is written that way.
set(_zelvor_hex4 "[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]")
if(NOT ZELVOR_BOOT_ID MATCHES "^(${_zelvor_hex4}):(${_zelvor_hex4})$")
    message(FATAL_ERROR "ZELVOR_BOOT_ID=${ZELVOR_BOOT_ID} is not a USB identity VVVV:PPPP: "
        "four hexadecimal digits of the vendor ID, a colon, four of the product ID (e.g. "
        "1209:0001).")
endif()
string(TOLOWER "${CMAKE_MATCH_1}" ZELVOR_BOOT_VENDOR_HEX)
string(TOLOWER "${CMAKE_MATCH_2}" ZELVOR_BOOT_PRODUCT_HEX)
set(ZELVOR_BOOT_ID_TEXT "${ZELVOR_BOOT_VENDOR_HEX}:${ZELVOR_BOOT_PRODUCT_HEX}")
set(ZELVOR_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelvor_boot_id.h.in ${ZELVOR_GENERATED_DIR}/zelvor_boot_id.h
    @ONLY)

# Warnings for our own code (errors with ZELVOR_WERROR); apply with zelvor_target_defaults().
add_library(zelvor_compile_options INTERFACE)
add_library(zelvor::compile_options ALIAS zelvor_compile_options)
target_compile_options(zelvor_compile_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(ZELVOR_WERROR)
    target_compile_options(zelvor_compile_options INTERFACE -Werror)
endif()
target_include_directories(zelvor_compile_options INTERFACE ${PROJECT_SOURCE_DIR}
    ${ZELVOR_GENERATED_DIR})
if(WIN32)
    # The product is a narrow-string (ANSI) program, as the Windows API calls it.
    target_compile_definitions(zelvor_compile_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX
        _WIN32_WINNT=0x0601)
endif()

if(ZELVOR_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZELVOR_FUZZ needs clang (libFuzzer); this build uses "
        "${CMAKE_CXX_COMPILER_ID}. Use the fuzz preset, or set CMAKE_CXX_COMPILER=clang++.")
endif()

if(ZELVOR_SANITIZE)
    list(JOIN ZELVOR_SANITIZE "," _zelvor_san)
    add_compile_options(-fsanitize=${_zelvor_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_zelvor_san})
endif()

function(zelvor_target_defaults target)
    target_link_libraries(${target} PRIVATE zelvor::compile_options)
endfunction()
