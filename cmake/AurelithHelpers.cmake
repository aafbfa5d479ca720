# Small helpers shared by every folder's CMakeLists.txt.

macro(aurelith_add_subdirectory_if_present dir)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
        add_subdirectory(${dir})
    endif()
endmacro()

# Warnings every target of ours compiles with.
add_library(aurelith_warnings INTERFACE)
target_compile_options(aurelith_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# aurelith_add_gtest(<name> SOURCES ... LIBS ...)
# One GoogleTest executable; ctest sees each test case on its own.
function(aurelith_add_gtest name)
    cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main aurelith_warnings)
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
        PROPERTIES ${ARG_PROPERTIES})
endfunction()
