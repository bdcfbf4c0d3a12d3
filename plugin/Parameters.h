#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ferrowind
{
// The eight parameter ids, declared once: the same strings name the parameters for the host, in
// the saved state and for the editor's attachments.
namespace ParameterIds
{
inline constexpr const char* globalInLevel = "global_in_level";
inline constexpr const char* globalOutLevel = "global_out_level";
inline constexpr const char* stompOn = "stomp1_on";
inline constexpr const char* stompDrive = "stomp1_drive";
inline constexpr const char* stompTone = "stomp1_tone";
inline constexpr const char* stompLevel = "stomp1_level";
inline constexpr const char* oversamplingType = "ovrsampling_type";
inline constexpr const char* stereoProcessing = "stereo_proc";
} // namespace ParameterIds

// Type of the parameter tree's state, and so the root element of the saved XML.
inline constexpr const char* stateType = "CopperlineID";

// Texts of the footswitch and the processing mode (unnormalised values). Only the exact,
// case-sensitive texts "Off" and "Mono" give 0; any other text gives 1.
juce::String onOffToText (float value);
float textToOnOff (const juce::String& text);
juce::String monoStereoToText (float value);
float textToMonoStereo (const juce::String& text);

// Text of the other six parameters: the normalised value (0 to 1) with two decimals, whatever
// the parameter's own range. Typed text is read as a number in the parameter's own range.
juce::String normalisedValueText (const juce::NormalisableRange<float>& range, float value);

// The number a saved "value" text stands for, read as the toolkit reads it (leading spaces, a sign,
// the longest decimal number, "inf" and "nan"; anything else is 0), but without the toolkit's
// integer overflow on exponents of ten or more digits: a number beyond the double range reads as
// an infinity, one below it as zero.
double readStoredValue (const juce::String& text);

// Creates the eight parameters in host order and adds them to the tree's processor.
void addParameters (juce::AudioProcessorValueTreeState& tree);

// A state tree of type stateType with one "PARAM" child per parameter, in parameter order, each
// carrying only its "id".
juce::ValueTree makeInitialState();

// The saved-state blob, little-endian:
//   magic 0x21324356 ("VC2!") | length = blob size - 9 | one-line XML, no declaration | 0
void writeStateBlob (const juce::XmlElement& xml, juce::MemoryBlock& destination);

// The XML of a blob, or nullptr when the blob fails the format check: at least 9 bytes, the
// magic, a signed length of at least 1, text (the first min (size - 8, length) bytes, up to the
// first 0) that is valid UTF-8 and parses as XML with a root element, with no processing
// instruction inside the root and no element repeating an attribute name.
std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes);
} // namespace ferrowind
