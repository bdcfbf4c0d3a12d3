# The plug-in bundles: VST3, LV2 and the Standalone application; AAX as well where an AAX SDK is
# given on macOS or Windows (Debian's JUCE builds no AAX on Linux).
#
# The shared-code target `Ferrowind` compiles nothing of JUCE: it links ferrowind_plugin, which
# brings the one compiled copy in ferrowind_juce, and passes that copy's configuration on to the
# format wrappers, which compile only their own entry points.
if(NOT FERROWIND_BUILD_PLUGIN OR NOT TARGET ferrowind_plugin)
    return()
endif()

set(FERROWIND_PLUGIN_FORMATS VST3 LV2 Standalone)

if(FERROWIND_AAX_SDK_PATH)
    if(APPLE OR WIN32)
        juce_set_aax_sdk_path("${FERROWIND_AAX_SDK_PATH}")
        list(APPEND FERROWIND_PLUGIN_FORMATS AAX)
    else()
        message(STATUS "Ferrowind: AAX is built on macOS and Windows only; FERROWIND_AAX_SDK_PATH is ignored here")
    endif()
endif()

juce_add_plugin(Ferrowind
    PRODUCT_NAME "Ferrowind"
    PLUGIN_NAME "Ferrowind 1.2"
    DESCRIPTION "Simulation of the Copperline® overdrive stomp box"
    VERSION 1.2.0
    COMPANY_NAME "Tolvane"
    COMPANY_EMAIL "support@tolvane.com"
    BUNDLE_ID com.tolvane.ferrowind
    PLUGIN_MANUFACTURER_CODE Tvln
    PLUGIN_CODE TFW1
    FORMATS ${FERROWIND_PLUGIN_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Distortion
    AAX_CATEGORY ePlugInCategory_Harmonic
    AAX_IDENTIFIER com.tolvane.ferrowind
    LV2URI https://tolvane.com/plugins/ferrowind)

target_link_libraries(Ferrowind PUBLIC ferrowind_plugin)

# Debian's JUCE ignores LV2URI and would fall back to the plug-in name; the wrappers must see
# the same JUCE configuration that ferrowind_juce was compiled with.
target_compile_definitions(Ferrowind PUBLIC
    ${FERROWIND_JUCE_DEFINITIONS}
    JucePlugin_LV2URI="$<TARGET_PROPERTY:Ferrowind,JUCE_LV2URI>")

# Each bundle exports its entry points and nothing else. Our code and JUCE are compiled with
# hidden visibility, but the standard library's templates keep default visibility whatever
# -fvisibility says, so their instances would otherwise be exported and could bind to another
# plug-in's copies in the same host.
function(ferrowind_export_only target)
    set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map")
    list(JOIN ARGN "; " symbols)
    file(WRITE "${map}" "{\n  global: ${symbols};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    ferrowind_export_only(Ferrowind_VST3 GetPluginFactory ModuleEntry ModuleExit)
    ferrowind_export_only(Ferrowind_LV2 lv2_descriptor lv2ui_descriptor)
endif()
