# JUCE is compiled once per build tree, into ferrowind_juce. Our libraries, the plug-in's shared
# code, the tests and the tools link this one copy; the plug-in wrappers compile only their own
# entry points on top of it.

set(FERROWIND_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

add_library(ferrowind_juce STATIC)
target_link_libraries(ferrowind_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_basics
        juce::juce_gui_basics
        juce::juce_graphics
        juce::juce_events
        juce::juce_data_structures
        juce::juce_core
        juce::juce_recommended_config_flags
    PUBLIC
        PkgConfig::FERROWIND_IMAGE_CODECS)
target_compile_definitions(ferrowind_juce PUBLIC ${FERROWIND_JUCE_DEFINITIONS})
target_compile_options(ferrowind_juce PRIVATE -w)
ferrowind_hidden_library(ferrowind_juce)

# The modules are linked privately (so their sources compile here only); re-export their include
# paths as system headers and their definitions, so consumers see exactly what JUCE was built with.
target_include_directories(ferrowind_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:ferrowind_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(ferrowind_juce INTERFACE
    $<TARGET_PROPERTY:ferrowind_juce,COMPILE_DEFINITIONS>)
