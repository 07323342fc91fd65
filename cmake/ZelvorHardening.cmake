# Debian's hardening flags for the optimised builds on Linux, the ones that users build and
# package (dpkg-buildflags with hardening=+all): fortified C library calls, a strong stack
# protector, position-independent executables, and relocations made read-only and bound at
# start (-z relro, -z now). lintian checks the packaged programs for them. Debug builds keep
# plain flags: fortification needs the optimiser, and the sanitizers bring checks of their own.
# Windows executables are PE files, to which none of this applies.
include_guard(GLOBAL)

if(NOT WIN32)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported()
    set(_zelvor_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    # A level that the person building chose in CXXFLAGS stays.
    if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "_FORTIFY_SOURCE")
        add_compile_options("$<${_zelvor_optimised}:-D_FORTIFY_SOURCE=2>")
    endif()
    add_compile_options("$<${_zelvor_optimised}:-fstack-protector-strong>")
    add_link_options("$<${_zelvor_optimised}:-Wl,-z,relro,-z,now>")
endif()
