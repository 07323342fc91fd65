# zelvor_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...])
# One GoogleTest executable. On the build machine each test case becomes a CTest test; in a
# cross build (run under an emulator such as Wine) the executable is one CTest test, so that
# nothing has to run at build time.
include_guard(GLOBAL)

function(zelvor_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    # A program under test that writes its run log puts it in the build tree, never in the
    # state folder of the person running the tests.
    if(NOT CMAKE_CROSSCOMPILING)
        list(APPEND ARG_ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    zelvor_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
        if(ARG_ENVIRONMENT)
            set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
        endif()
    else()
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            TEST_LIST ${name}_TESTS
            PROPERTIES TIMEOUT 120)
        # Discovery hands its PROPERTIES through a generated script as one flat list, which
        # splits list values (only the first of several labels would survive): set labels
        # and environment from a script of our own that CTest runs after the discovery.
        set(_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
        set(_properties "LABELS [==[${ARG_LABELS}]==]")
        if(ARG_ENVIRONMENT)
            string(APPEND _properties " ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
        endif()
        file(WRITE "${_script}"
            "foreach(_test IN LISTS ${name}_TESTS)\n"
            "    set_tests_properties(\"\${_test}\" PROPERTIES ${_properties})\n"
            "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
    endif()
endfunction()
