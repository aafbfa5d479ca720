# Precompiled JUCE headers.
#
# JUCE's module headers take three to four seconds of processor time to read in every source
# that includes them, more than most of our sources themselves, and the test command compiles
# every tree's hundred-odd such sources three times. Each target of ours that sees JUCE's
# headers reads them from one precompiled header instead, made once per tree (twice in the set-up
# tree, whose programs compile as position-independent executables, below). (The test host, which
# alone sees JUCE's VST3 hosting, reads the headers themselves.) What the header cannot spare a
# source is the instantiation of the templates the headers use, which the compiler does anew at the
# end of each: some three seconds of processor time, so fewer sources cost less. Every source of such a target then sees those modules, as most of them include
# them anyway; a source whose settings do not fit the precompiled header reads the headers as
# before (GCC checks, and warns).
#
# aurelith_precompile_juce_headers() runs once, after every target is defined.

option(AURELITH_PRECOMPILED_HEADERS "Read JUCE's headers from precompiled headers" ON)

# The targets of the current source tree, in every folder below `dir`.
function(aurelith_collect_targets dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        aurelith_collect_targets("${sub}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(aurelith_precompile_juce_headers)
    # GCC only: it falls back to the headers themselves where a source's settings differ from
    # the precompiled header's; Clang (the fuzz tree) refuses such a source instead.
    if(NOT AURELITH_PRECOMPILED_HEADERS OR NOT AURELITH_WITH_JUCE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    aurelith_collect_targets("${PROJECT_SOURCE_DIR}" targets)

    # Our targets that see JUCE's headers: those linking aurelith_juce_headers, directly or
    # through one of ours that does.
    set(users aurelith_juce_headers aurelith_juce_modules)
    set(changed TRUE)
    while(changed)
        set(changed FALSE)
        foreach(target IN LISTS targets)
            if(target IN_LIST users)
                continue()
            endif()
            get_target_property(links ${target} LINK_LIBRARIES)
            get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
            foreach(link IN LISTS links interface)
                if(link IN_LIST users)
                    list(APPEND users ${target})
                    set(changed TRUE)
                    break()
                endif()
            endforeach()
        endforeach()
    endwhile()

    # The modules most of our sources include (the audio processors' module brings the GUI
    # basics, graphics, events, data structures, core and audio basics). Not the DSP module: its SIMD overloads of jmin and jmax take over calls
    # that name their type in sources that never asked for it.
    set(headers
        "$<$<COMPILE_LANGUAGE:CXX>:<juce_gui_basics/juce_gui_basics.h$<ANGLE-R>>"
        "$<$<COMPILE_LANGUAGE:CXX>:<juce_audio_processors/juce_audio_processors.h$<ANGLE-R>>")
    set(source "${PROJECT_BINARY_DIR}/generated/PrecompiledJuceHeaders.cpp")
    file(WRITE "${source}" "// Holds the precompiled JUCE headers of its kind of target.\nint main() { return 0; }\n")

    # One holder per kind: a library, and an executable that links the tree's JUCE modules.
    add_library(aurelith_juce_pch_library STATIC "${source}")
    target_link_libraries(aurelith_juce_pch_library PRIVATE aurelith_juce_headers aurelith_warnings)
    target_precompile_headers(aurelith_juce_pch_library PRIVATE ${headers})
    set_target_properties(aurelith_juce_pch_library PROPERTIES EXCLUDE_FROM_ALL TRUE)
    # A tree with tests compiles its programs' sources position-independent as the libraries'
    # are (-fPIC rather than -fPIE: with hidden symbols the code is the same), so that they read
    # the libraries' precompiled header and the tree makes one, not two: 15 to 18 s of processor
    # time each. The set-up tree, which builds what is installed, keeps a holder for programs.
    set(one_header_for_all "${AURELITH_BUILD_TESTS}")
    if(NOT one_header_for_all)
        add_executable(aurelith_juce_pch_program "${source}")
        target_link_libraries(aurelith_juce_pch_program PRIVATE aurelith_warnings)
        aurelith_link_juce_modules(aurelith_juce_pch_program)
        target_precompile_headers(aurelith_juce_pch_program PRIVATE ${headers})
        set_target_properties(aurelith_juce_pch_program PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()

    # Sources that are nearly empty would only spend the time of reading a precompiled header.
    set(small_sources "${AURELITH_TEST_ENVIRONMENT_SOURCE}" "${PROJECT_SOURCE_DIR}/tests/support/SanitizerSuppressions.cpp")

    foreach(target IN LISTS users)
        get_target_property(type ${target} TYPE)
        get_target_property(imported ${target} IMPORTED)
        # The modules (with the test host's hosting) and the plug-in's wrapper compile JUCE
        # itself, with settings of their own.
        if(imported OR target MATCHES "^(aurelith_juce_modules|aurelith_juce_vst3_hosting|aurelith_juce_core_without_network|Aurelith|Aurelith_.*)$"
           OR NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
            continue()
        endif()
        if(AURELITH_TEST_ENVIRONMENT_SOURCE)
            set_source_files_properties(${small_sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
        get_target_property(modules ${target} AURELITH_JUCE_MODULES)
        if(type STREQUAL "EXECUTABLE" AND modules STREQUAL "aurelith_juce_modules" AND one_header_for_all)
            # After the -fPIE of the target's own flags on the command line: the last one counts.
            target_compile_options(${target} PRIVATE -fPIC)
            target_precompile_headers(${target} REUSE_FROM aurelith_juce_pch_library)
        elseif(type STREQUAL "EXECUTABLE" AND modules STREQUAL "aurelith_juce_modules")
            target_precompile_headers(${target} REUSE_FROM aurelith_juce_pch_program)
        elseif(NOT type STREQUAL "EXECUTABLE")
            target_precompile_headers(${target} REUSE_FROM aurelith_juce_pch_library)
        endif()
    endforeach()
endfunction()
