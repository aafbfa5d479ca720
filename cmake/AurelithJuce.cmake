# JUCE set-up shared by every JUCE-using target.
#
# JUCE modules are compiled from source inside whatever target links them. To keep one
# definition of every JUCE symbol per binary, our product libraries only see JUCE's headers
# (aurelith_juce_headers); each final binary links the one target that compiles the modules,
# aurelith_juce_modules: the plug-in, the test programs, the benches, the tools and the test host
# alike, so each build tree compiles JUCE once.

# The modules the product and the programs use, with what they depend on. Not JUCE's audio device
# and audio utility modules: a plug-in plays through its host, nothing of ours calls them, and no
# binary linked anything of theirs; they were only compiled, in every tree.
set(AURELITH_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_cryptography
    juce_audio_basics juce_audio_formats juce_audio_processors
    juce_dsp juce_graphics juce_gui_basics juce_gui_extra)

# The options every JUCE compilation of ours agrees on.
add_library(aurelith_juce_options INTERFACE)
target_compile_definitions(aurelith_juce_options INTERFACE
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_XRANDR=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
# Not JUCE's recommended configuration flags: they only choose the optimisation the build type's
# own flags already choose (-O3 in Release), and, passed on from a linked library, they would come
# after a target's own choice (the test programs' -Og) on its command line.

get_target_property(AURELITH_JUCE_MODULE_PATH juce::juce_core INTERFACE_JUCE_MODULE_PATH)

# JUCE's headers without its sources, for our libraries.
add_library(aurelith_juce_headers INTERFACE)
target_include_directories(aurelith_juce_headers SYSTEM INTERFACE "${AURELITH_JUCE_MODULE_PATH}")
target_link_libraries(aurelith_juce_headers INTERFACE aurelith_juce_options)
target_compile_definitions(aurelith_juce_headers INTERFACE JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 LINUX=1)
foreach(module IN LISTS AURELITH_JUCE_MODULES)
    target_compile_definitions(aurelith_juce_headers INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_compile_features(aurelith_juce_headers INTERFACE cxx_std_17)
# Our libraries call into JUCE, so the archive holding a binary's compiled modules must come
# after them on its link line. Each final binary names that archive in its AURELITH_JUCE_MODULES
# property (see aurelith_link_juce_modules); every library using JUCE's headers then lists it
# after itself.
target_link_libraries(aurelith_juce_headers INTERFACE "$<TARGET_PROPERTY:AURELITH_JUCE_MODULES>")

find_package(X11 REQUIRED)

# The modules every compilation of ours takes in.
set(AURELITH_JUCE_MODULE_TARGETS
    juce::juce_audio_processors juce::juce_dsp juce::juce_cryptography juce::juce_gui_extra)

# aurelith_link_juce_modules(<binary> [PLUGIN])
#
# Every final binary that uses JUCE (plug-in, test programs, benches, tools, test host) calls this
# once, so it holds exactly one compilation of the modules, listed after our libraries.
#
# The programs also link Xlib, which JUCE otherwise opens at run time and closes again when its
# last window goes: what Xlib keeps for the process would then lose the library it belongs to,
# and LeakSanitizer reports it as leaked by an unknown module. (The test host calls Xlib itself.)
# The plug-in (PLUGIN) leaves it to JUCE, as a host without a display needs no Xlib to load it.
function(aurelith_link_juce_modules binary)
    cmake_parse_arguments(ARG "PLUGIN" "" "" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "aurelith_link_juce_modules: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    target_link_libraries(${binary} PRIVATE aurelith_juce_modules)
    if(NOT ARG_PLUGIN)
        target_link_libraries(${binary} PRIVATE X11::X11)
    endif()
    set_target_properties(${binary} PROPERTIES AURELITH_JUCE_MODULES aurelith_juce_modules)
endfunction()

# JUCE keeps its own portable FFT and links no FFT library: the product calls neither
# juce::dsp::FFT nor juce::dsp::Convolution (the audio path's transforms are the DSP core's
# RealFFT, its convolutions the core's flat-cost convolver), so an FFT library would only be
# carried along unused. FFTW stays a bench peer (bench/dsp) and a test fixture.

# One compilation of the modules per tree, for the plug-in and every program. On Linux the modules
# compile alike inside and outside a plug-in: JUCE's plug-in definitions (JucePlugin_*,
# JUCE_SHARED_CODE), which juce_add_plugin gives its shared-code target, change nothing in them
# (they name the plug-in only to the Windows and macOS accessibility code and to JACK, which is
# off), and the plug-in's own parts that read them (the VST3 wrapper and the plug-in utilities)
# stay in the plug-in's targets. Position-independent with hidden symbols (the project's defaults),
# so the plug-in's shared object can take it in.
#
# It leaves out JUCE's VST3 hosting: only the test host loads plug-ins, and the hosting would
# otherwise sit unused in the plug-in, whose VST3 wrapper would then have to be compiled for a
# plug-in that hosts. The test host adds the audio processors' module compiled with it
# (tools/testhost).
add_library(aurelith_juce_modules STATIC)
target_link_libraries(aurelith_juce_modules
    PRIVATE ${AURELITH_JUCE_MODULE_TARGETS}
    PUBLIC aurelith_juce_headers)
# Curl for JUCE's URL downloads: a choice of the core module's own source alone, which no header
# reads, so a program may link a core compiled without it (aurelith_juce_core_without_network).
target_compile_definitions(aurelith_juce_modules PRIVATE JUCE_STANDALONE_APPLICATION=0 JUCE_USE_CURL=1)
# What juce_add_plugin / juce_add_gui_app link on their own: curl for URL downloads, and the
# system image libraries that Debian's JUCE uses in place of its bundled copies.
target_link_libraries(aurelith_juce_modules PRIVATE
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
# Being static with private module links, it passes the modules' system libraries on to its
# users as link-only dependencies, without their sources.

# aurelith_take_juce_module_settings(<target> [COMPILING <module source>])
#
# Gives <target> what a compilation of the modules sees (JUCE's definitions, include folders and
# system libraries, as the module targets pass them on) without compiling the modules into it,
# but for the one source named. Module sources are marked as not to be compiled in the calling
# folder, so no other target there may compile them.
function(aurelith_take_juce_module_settings target)
    cmake_parse_arguments(ARG "" "COMPILING" "" ${ARGN})
    get_target_property(links aurelith_juce_modules LINK_LIBRARIES)
    target_link_libraries(${target} PRIVATE ${links})
    set(sources "")
    foreach(module IN LISTS AURELITH_JUCE_MODULES)
        get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
        if(module_sources)
            list(APPEND sources ${module_sources})
        endif()
    endforeach()
    if(ARG_COMPILING)
        if(NOT ARG_COMPILING IN_LIST sources)
            message(FATAL_ERROR "aurelith_take_juce_module_settings: ${ARG_COMPILING} is no module source")
        endif()
        list(REMOVE_ITEM sources "${ARG_COMPILING}")
        target_sources(${target} PRIVATE "${ARG_COMPILING}")
    endif()
    set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# aurelith_add_juce_vst3_hosting(<target>)
#
# An object library holding JUCE's audio processors module compiled with VST3 hosting, with the
# settings of aurelith_juce_modules otherwise, for the test host alone. The hosting only adds code
# to the module, so a program that links these objects before the archive never takes the
# archive's copy of the module (a clash would fail its link).
function(aurelith_add_juce_vst3_hosting target)
    add_library(${target} OBJECT)
    aurelith_take_juce_module_settings(${target}
        COMPILING "${AURELITH_JUCE_MODULE_PATH}/juce_audio_processors/juce_audio_processors.cpp")
    get_target_property(definitions aurelith_juce_modules COMPILE_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${definitions})
    # The programs that link it see the hosting's classes.
    target_compile_definitions(${target} PUBLIC JUCE_PLUGINHOST_VST3=1)
endfunction()

# JUCE's core module compiled without its URL downloads (no curl), with the settings of
# aurelith_juce_modules otherwise, for a program that must not carry a network library (the
# picture reader). A program that links these objects before the archive never takes the
# archive's copy of the core, and, linked with --as-needed, names neither curl nor what curl
# loads. The sanitizer trees, which ship nothing, leave it out: there the reader loads curl
# unused before it confines itself, and the test command saves a compilation of the core in each.
if(NOT AURELITH_SANITIZED_BUILD)
    add_library(aurelith_juce_core_without_network OBJECT)
    target_link_libraries(aurelith_juce_core_without_network PRIVATE juce::juce_core aurelith_juce_headers)
    target_compile_definitions(aurelith_juce_core_without_network PRIVATE JUCE_STANDALONE_APPLICATION=0 JUCE_USE_CURL=0)
endif()
