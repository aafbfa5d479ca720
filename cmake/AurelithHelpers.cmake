# Small helpers shared by every folder's CMakeLists.txt.

# Warnings every target of ours compiles with.
add_library(aurelith_warnings INTERFACE)
target_compile_options(aurelith_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# Test programs link with lld where the compiler can use it: the sanitizer trees' programs are
# large (JUCE and every library, instrumented, with line tables), and lld links them in a third of
# the processor time GNU ld takes. The plug-in and the tools keep the system's default linker.
#
# They are also linked at a fixed address (not position-independent executables, the compiler's
# default): every test case starts its program afresh, and the sanitizer trees' programs carry
# close to a million relative relocations (the sanitizers' records of globals and checks), which
# the loader applied, writing most of the program's data pages, at each of those starts.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" AURELITH_LINKER_LLD)
check_linker_flag(CXX "-no-pie" AURELITH_LINKER_NO_PIE)
function(aurelith_link_test_program target)
    if(AURELITH_LINKER_LLD)
        target_link_options(${target} PRIVATE -fuse-ld=lld)
    endif()
    if(AURELITH_LINKER_NO_PIE)
        target_link_options(${target} PRIVATE -no-pie)
    endif()
endfunction()

# The test programs whose code runs on more than one thread. The thread-sanitizer build builds
# this target and runs the tests labelled "threads".
add_custom_target(aurelith_threaded_tests)

# Every test program runs with these variables set. Tests never write into a real home folder,
# and nothing a test builds without its own stand-in service reaches the network: the content
# service and the reachability test point at a closed loopback port (refused at once).
set(AURELITH_TEST_ENVIRONMENT
    "AURELITH_DOCUMENTS_DIR=${CMAKE_BINARY_DIR}/test-home/Documents"
    "AURELITH_FACTORY_CONTENT_DIR=${CMAKE_BINARY_DIR}/test-home/FactoryContent"
    "HOME=${CMAKE_BINARY_DIR}/test-home"
    "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-home/.cache"
    "AURELITH_SERVICE_URL=http://127.0.0.1:1/api/v3/aurelith"
    "AURELITH_REACHABILITY_TARGET=127.0.0.1:1")
find_program(AURELITH_ENV_PROGRAM env REQUIRED)

# The same variables compiled into every test program, which sets them itself when it is started
# by hand rather than by ctest.
set(AURELITH_TEST_ENVIRONMENT_ENTRIES "")
foreach(entry IN LISTS AURELITH_TEST_ENVIRONMENT)
    string(FIND "${entry}" "=" separator)
    string(SUBSTRING "${entry}" 0 ${separator} key)
    math(EXPR valueStart "${separator} + 1")
    string(SUBSTRING "${entry}" ${valueStart} -1 value)
    string(APPEND AURELITH_TEST_ENVIRONMENT_ENTRIES "            { \"${key}\", \"${value}\" },\n")
endforeach()
set(AURELITH_TEST_ENVIRONMENT_SOURCE "${CMAKE_BINARY_DIR}/generated/TestEnvironmentDefaults.cpp")
configure_file("${PROJECT_SOURCE_DIR}/tests/support/TestEnvironmentDefaults.cpp.in" "${AURELITH_TEST_ENVIRONMENT_SOURCE}" @ONLY)

# The test command runs a test program once, all its cases in one process, rather than a process
# per case: a case's first use of what a process keeps (the editor's decoded pictures, the
# typefaces, the default room) costs more than most cases, 0.3 to 1 s of processor time, and under
# a sanitizer a start alone costs 0.1 to 0.5 s (the sanitizer's set-up, JUCE's, and the leak check
# at the end). ON runs every program whole; QUICK keeps a ctest entry per case for the programs
# whose cases take seconds each (SLOW_CASES): whole, under ThreadSanitizer, one of them would hold
# a processor alone for minutes at the end of the pass. OFF, the default for a developer's tree,
# keeps an entry per case. Programs whose cases start test hosts of their own (EACH_CASE) keep an
# entry per case in every tree: they gain nothing whole, and their cases share the host's files.
set(AURELITH_TESTS_PER_PROGRAM OFF CACHE STRING "One ctest entry per test program rather than per test case: OFF, ON or QUICK")
set_property(CACHE AURELITH_TESTS_PER_PROGRAM PROPERTY STRINGS OFF ON QUICK)

# aurelith_add_gtest(<name> [JUCE] [THREADS] [SLOW_CASES] [EACH_CASE] SOURCES ... LIBS ...
#                    [ALONE <case>...])
# One GoogleTest executable; ctest sees each test case on its own (the whole program with
# AURELITH_TESTS_PER_PROGRAM, but for SLOW_CASES programs where it is QUICK and EACH_CASE programs
# always). With JUCE, the test links the tests' copy of the JUCE modules and a main that starts
# JUCE first. THREADS puts the program in the thread-sanitizer pass. The cases named after ALONE
# (Suite.Case) run with no other test beside them: they compare processor times, which other tests
# on the machine's caches and cores distort. A whole program then leaves them to entries of their
# own, but in the instrumented trees, whose times are not compared.
function(aurelith_add_gtest name)
    cmake_parse_arguments(ARG "JUCE;THREADS;SLOW_CASES;EACH_CASE" "WORKING_DIRECTORY" "SOURCES;LIBS;PROPERTIES;ALONE" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} "${AURELITH_TEST_ENVIRONMENT_SOURCE}")
    aurelith_link_test_program(${name})
    if(ARG_THREADS)
        add_dependencies(aurelith_threaded_tests ${name})
        list(APPEND ARG_PROPERTIES LABELS threads)
    endif()
    if(ARG_JUCE)
        # JUCE tests get a main that brings up JUCE's message manager first.
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} aurelith_juce_test_main GTest::gtest aurelith_warnings)
        aurelith_link_juce_modules(${name})
        # A test program lies outside the bundle: it reads vector pictures with its tree's reader
        # (tests/support/PictureReaderForTests.cpp, its objects linked whole).
        target_link_libraries(${name} PRIVATE aurelith_picture_reader_for_tests aurelith_ui_toolkit)
        add_dependencies(${name} aurelith-picture-reader)
    else()
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} aurelith_test_main GTest::gtest aurelith_warnings)
    endif()
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    # The program runs, for its listing too, through env(1) with the test environment: a list in
    # the ENVIRONMENT property does not survive gtest_discover_tests (only its first entry
    # reached the tests).
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR "${AURELITH_ENV_PROGRAM}" ${AURELITH_TEST_ENVIRONMENT})
    if(AURELITH_TESTS_PER_PROGRAM AND NOT ARG_EACH_CASE
       AND NOT (AURELITH_TESTS_PER_PROGRAM STREQUAL "QUICK" AND ARG_SLOW_CASES))
        # Disabled cases do not run, as the per-case entries leave them (ctest's DISABLED); the
        # program's case ledger names them, and the cases it skipped (tests/support/CaseLedger.h).
        # No skip pattern, which would hide a failing case beside a skipped one.
        set(command "${AURELITH_ENV_PROGRAM}" ${AURELITH_TEST_ENVIRONMENT} "$<TARGET_FILE:${name}>")
        set(rest "")
        if(ARG_ALONE AND NOT AURELITH_SANITIZED_BUILD)
            list(JOIN ARG_ALONE ":" alone)
            set(rest "--gtest_filter=-${alone}")
            foreach(case IN LISTS ARG_ALONE)
                add_test(NAME ${case} COMMAND ${command} "--gtest_filter=${case}"
                    WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}")
                set_tests_properties(${case} PROPERTIES RUN_SERIAL TRUE ${ARG_PROPERTIES})
            endforeach()
        endif()
        add_test(NAME ${name} COMMAND ${command} ${rest}
            WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}")
        # A whole program takes longer than any one case beside it: started first, none is left
        # running alone at the end (a fresh tree has no record of the tests' times to order by).
        set_tests_properties(${name} PROPERTIES COST 1000)
        if(ARG_PROPERTIES)
            set_tests_properties(${name} PROPERTIES ${ARG_PROPERTIES})
        endif()
        return()
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        # Listing the tests starts the whole program: under a sanitizer on a busy machine that
        # takes longer than the default 5 s.
        DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
        PROPERTIES ${ARG_PROPERTIES})
    if(ARG_ALONE)
        # The cases exist only once the listing has run at test time: their properties are set by
        # a script ctest reads after the listing's own.
        set(alone_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_alone.cmake")
        file(WRITE "${alone_script}" "set_tests_properties(${ARG_ALONE} PROPERTIES RUN_SERIAL TRUE)\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${alone_script}")
    endif()
endfunction()

# aurelith_add_gtest_again(<program> PREFIX <prefix> ENVIRONMENT <variable=value>...)
# Runs a program of aurelith_add_gtest's once more with variables of its own set (the DSP
# programs on their baseline kernels): as one ctest entry <prefix><program> in the trees that run
# programs whole, where it cost a start per case (0.1 to 0.5 s of processor time under the
# sanitizers, 70 of them for the DSP tests), else an entry <prefix><Suite.Case> per case. The whole
# run's case journal bears its entry's name, so the test command runs what a crash left in that
# entry again.
function(aurelith_add_gtest_again name)
    cmake_parse_arguments(ARG "" "PREFIX" "ENVIRONMENT" ${ARGN})
    get_target_property(directory ${name} BINARY_DIR)
    if(AURELITH_TESTS_PER_PROGRAM)
        set(entry "${ARG_PREFIX}${name}")
        add_test(NAME ${entry}
            COMMAND "${AURELITH_ENV_PROGRAM}" ${AURELITH_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT}
                    "AURELITH_CASE_LEDGER_NAME=${entry}" "$<TARGET_FILE:${name}>"
            WORKING_DIRECTORY "${directory}")
        set_tests_properties(${entry} PROPERTIES COST 1000)
        return()
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${ARG_PREFIX}"
        WORKING_DIRECTORY "${directory}"
        PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# aurelith_compile_in_batches(<target> [<source kept apart>...])
#
# Compiles a target's sources up to sixteen at a time in one translation unit (CMake's unity
# build): JUCE's and cpprestsdk's headers cost far more than most of our sources (read from the
# precompiled header, JUCE's still cost each translation unit some three seconds), and the test
# command builds everything three times. Sources whose file-local names clash with another's are
# kept apart.
function(aurelith_compile_in_batches target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # Inside a batch no source is the main file, so GCC flags test fixtures of an anonymous
    # namespace as bases with internal linkage, though each stays private to its batch.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    if(ARGN)
        set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
endfunction()

# aurelith_add_generated_tree(<test name> TREE <folder> FIXTURE <fixture> INPUTS <file>...
#                             STEPS <step>...)
# A test that makes a tree other tests read, as the fixture's set-up: the steps write it aside and
# it is swapped into place in one step, and only when the inputs (the generating programs) or the
# steps changed since the tree in place was made (tests/support/EnsureGeneratedTree.cmake). Test
# runs side by side in one build tree thus never see it missing or half written. A step is one
# command with its arguments joined by "|"; "@OUT@" stands for the folder the steps write.
function(aurelith_add_generated_tree name)
    cmake_parse_arguments(ARG "" "TREE;FIXTURE" "INPUTS;STEPS" ${ARGN})
    list(JOIN ARG_INPUTS "|" inputs)
    set(defines "-DTREE=${ARG_TREE}" "-DINPUTS=${inputs}" "-DSWAP=$<TARGET_FILE:aurelith-treeswap>")
    set(index 0)
    foreach(step IN LISTS ARG_STEPS)
        list(APPEND defines "-DSTEP_${index}=${step}")
        math(EXPR index "${index} + 1")
    endforeach()
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} ${defines} -P "${PROJECT_SOURCE_DIR}/tests/support/EnsureGeneratedTree.cmake")
    set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${ARG_FIXTURE})
endfunction()

# aurelith_add_fuzz_target(<name> [JUCE] SOURCES ... [LIBS ...] CORPUS <folder>)
#
# A fuzz target: sources that define LLVMFuzzerTestOneInput (and, when it needs set-up, also
# LLVMFuzzerInitialize). The test command only replays the checked-in corpus through a plain
# driver (<name>_replay, the ctest case <name>.Corpus, run with the tests' environment), which
# the sanitizer trees run under their checks; with AURELITH_BUILD_FUZZERS the libFuzzer program
# <name> is built too, with AddressSanitizer and UndefinedBehaviorSanitizer, and
# scripts/fuzz.sh runs it on a copy of the corpus. JUCE links the tree's compilation of the
# JUCE modules (none of its own).
function(aurelith_add_fuzz_target name)
    cmake_parse_arguments(ARG "JUCE" "CORPUS;DICTIONARY" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_CORPUS OR NOT ARG_SOURCES)
        message(FATAL_ERROR "aurelith_add_fuzz_target: ${name} needs SOURCES and a CORPUS")
    endif()

    add_executable(${name}_replay ${ARG_SOURCES} "${AURELITH_TEST_ENVIRONMENT_SOURCE}")
    target_include_directories(${name}_replay PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS} aurelith_fuzz_replay_main aurelith_warnings)
    aurelith_link_test_program(${name}_replay)
    if(ARG_JUCE)
        aurelith_link_juce_modules(${name}_replay)
    endif()
    set_property(TARGET ${name}_replay PROPERTY CROSSCOMPILING_EMULATOR "${AURELITH_ENV_PROGRAM}" ${AURELITH_TEST_ENVIRONMENT})
    add_test(NAME ${name}.Corpus COMMAND ${name}_replay "${ARG_CORPUS}")

    if(AURELITH_BUILD_FUZZERS)
        add_executable(${name} ${ARG_SOURCES})
        target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -g)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS})
        if(ARG_JUCE)
            aurelith_link_juce_modules(${name})
        endif()
        # Where scripts/fuzz.sh finds the program and its seeds.
        file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz-targets/${name}"
             CONTENT "program=$<TARGET_FILE:${name}>\ncorpus=${ARG_CORPUS}\ndictionary=${ARG_DICTIONARY}\n")
    endif()
endfunction()
