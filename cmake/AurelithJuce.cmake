# JUCE set-up shared by every JUCE-using target.
#
# JUCE modules are compiled from source inside whatever target links them. To keep one
# definition of every JUCE symbol per binary, our product libraries only see JUCE's headers
# (aurelith_juce_headers); each final binary links exactly one target that compiles the
# modules: the plug-in's shared code, or aurelith_juce_modules for tests, tools and the test host.

set(AURELITH_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_cryptography
    juce_audio_basics juce_audio_formats juce_audio_processors juce_audio_devices juce_audio_utils
    juce_dsp juce_graphics juce_gui_basics juce_gui_extra)

# The options every JUCE compilation of ours agrees on.
add_library(aurelith_juce_options INTERFACE)
target_compile_definitions(aurelith_juce_options INTERFACE
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_XRANDR=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_link_libraries(aurelith_juce_options INTERFACE juce::juce_recommended_config_flags)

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

# The modules every compilation of ours takes in.
set(AURELITH_JUCE_MODULE_TARGETS
    juce::juce_audio_utils juce::juce_dsp juce::juce_cryptography juce::juce_gui_extra)

# aurelith_link_juce_modules(<binary> [COMPILED_IN <target>])
#
# Every final binary that uses JUCE (plug-in, test programs, benches, tools) calls this once,
# so it holds exactly one compilation of the modules, listed after our libraries.
#   - Without COMPILED_IN: the shared compilation for tests, benches, tools and the test host.
#   - COMPILED_IN <target>: the modules are compiled into <target>, because JUCE's plug-in wrapper
#     needs its own build flags: the plug-in's shared-code archive.
function(aurelith_link_juce_modules binary)
    cmake_parse_arguments(ARG "" "COMPILED_IN" "" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "aurelith_link_juce_modules: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT ARG_COMPILED_IN)
        target_link_libraries(${binary} PRIVATE aurelith_juce_modules)
        set_target_properties(${binary} PROPERTIES AURELITH_JUCE_MODULES aurelith_juce_modules)
        return()
    endif()
    target_link_libraries(${ARG_COMPILED_IN} PRIVATE ${AURELITH_JUCE_MODULE_TARGETS} aurelith_juce_headers)
    # A binary that compiles the modules itself needs no archive after our libraries.
    if(NOT ARG_COMPILED_IN STREQUAL binary)
        set_target_properties(${binary} PROPERTIES AURELITH_JUCE_MODULES ${ARG_COMPILED_IN})
    endif()
endfunction()

# JUCE keeps its own portable FFT and links no FFT library: the product calls neither
# juce::dsp::FFT nor juce::dsp::Convolution (the audio path's transforms are the DSP core's
# RealFFT, its convolutions the core's flat-cost convolver), so an FFT library would only be
# carried along unused. FFTW stays a bench peer (bench/dsp) and a test fixture.

# One compilation of the modules for tests, benches, tools and the test host (the plug-in
# compiles its own, because JUCE's plug-in wrapper needs its own build flags). Where the test host
# is built it includes VST3 hosting: one JUCE compilation less per build tree, at the price of a
# little unused code in the test programs. Trees without the test host (the sanitizer trees)
# leave the hosting out: it is half the compile time of juce_audio_processors, and nothing else
# calls it.
add_library(aurelith_juce_modules STATIC)
target_link_libraries(aurelith_juce_modules
    PRIVATE ${AURELITH_JUCE_MODULE_TARGETS}
    PUBLIC aurelith_juce_headers)
target_compile_definitions(aurelith_juce_modules PRIVATE JUCE_STANDALONE_APPLICATION=0)
if(AURELITH_BUILD_PLUGIN)
    target_compile_definitions(aurelith_juce_modules PUBLIC JUCE_PLUGINHOST_VST3=1)
endif()
find_package(X11 REQUIRED)
target_link_libraries(aurelith_juce_modules PRIVATE X11::X11)
# What juce_add_plugin / juce_add_gui_app link on their own: curl for URL downloads, and the
# system image libraries that Debian's JUCE uses in place of its bundled copies.
target_link_libraries(aurelith_juce_modules PRIVATE
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
# Being static with private module links, it passes the modules' system libraries on to its
# users as link-only dependencies, without their sources.
