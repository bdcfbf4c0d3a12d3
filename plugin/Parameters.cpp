#include "Parameters.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace ferrowind
{
namespace
{
enum class TextKind
{
    normalisedValue,
    onOff,
    monoStereo
};

struct ParameterDefinition
{
    const char* id;
    const char* name;
    float start, end, interval; // interval 0: continuous
    float defaultValue;
    TextKind text;
};

// Host order, which is also the order in the processor's parameter list and in the saved state.
constexpr ParameterDefinition parameterTable[] = {
    { ParameterIds::globalInLevel, "Global Input Level", 0.0f, 10.0f, 0.1f, 3.3f, TextKind::normalisedValue },
    { ParameterIds::globalOutLevel, "Global Output Level", 0.0f, 1.0f, 0.0f, 1.0f, TextKind::normalisedValue },
    { ParameterIds::stompOn, "Stomp", 0.0f, 1.0f, 1.0f, 1.0f, TextKind::onOff },
    { ParameterIds::stompDrive, "Stomp Drive", 0.0f, 64.0f, 1.0f, 0.0f, TextKind::normalisedValue },
    { ParameterIds::stompTone, "Stomp Tone", 0.0f, 64.0f, 1.0f, 32.0f, TextKind::normalisedValue },
    { ParameterIds::stompLevel, "Stomp Level", 0.0f, 64.0f, 1.0f, 64.0f, TextKind::normalisedValue },
    { ParameterIds::oversamplingType, "Quality", 0.0f, 1.0f, 1.0f, 0.0f, TextKind::normalisedValue },
    { ParameterIds::stereoProcessing, "Processing Mode", 0.0f, 1.0f, 1.0f, 0.0f, TextKind::monoStereo },
};

constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!" in little-endian byte order

// Well-formed UTF-8 up to the first 0 or maxBytes: no stray continuation byte, no truncated or
// overlong sequence, no surrogate, nothing above U+10FFFF.
bool isWellFormedUtf8 (const char* text, int maxBytes)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);

    for (int i = 0; i < maxBytes && s[i] != 0;)
    {
        const unsigned lead = s[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
        int extra = 0;
        unsigned low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : low;
            high = lead == 0xed ? 0x9f : high;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : low;
            high = lead == 0xf4 ? 0x8f : high;
        }
        else
            return false;

        if (i + extra >= maxBytes || s[i + 1] < low || s[i + 1] > high)
            return false;

        for (int k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

juce::AudioProcessorValueTreeStateParameterAttributes attributesFor (const ParameterDefinition& definition,
                                                                      const juce::NormalisableRange<float>& range)
{
    using Attributes = juce::AudioProcessorValueTreeStateParameterAttributes;

    switch (definition.text)
    {
        case TextKind::onOff:
            return Attributes()
                .withStringFromValueFunction ([] (float v, int) { return onOffToText (v); })
                .withValueFromStringFunction ([] (const juce::String& t) { return textToOnOff (t); });

        case TextKind::monoStereo:
            return Attributes()
                .withStringFromValueFunction ([] (float v, int) { return monoStereoToText (v); })
                .withValueFromStringFunction ([] (const juce::String& t) { return textToMonoStereo (t); });

        case TextKind::normalisedValue:
            break;
    }

    // Typed text keeps the toolkit's reading: a number in the parameter's own range.
    return Attributes().withStringFromValueFunction (
        [range] (float v, int) { return normalisedValueText (range, v); });
}

// True when a processing instruction ("<?") follows the root's start tag. The toolkit's parser
// loops for ever on one that text follows inside an element (it skips the instruction, finds
// text, rewinds to read the text and meets the instruction again). Our state has none; the
// prolog before the root may hold an XML declaration.
bool hasProcessingInstructionInRoot (const char* text, int maxBytes)
{
    bool insideRoot = false;

    for (int i = 0; i + 1 < maxBytes && text[i] != 0; ++i)
    {
        if (text[i] != '<')
            continue;

        if (text[i + 1] == '?')
        {
            if (insideRoot)
                return true;
        }
        else if (text[i + 1] != '!')
        {
            insideRoot = true;
        }
    }

    return false;
}

// XML allows each attribute name once per element; the toolkit's parser keeps repeats. The state
// tree would then read the first of two ids while the text written back keeps the last, so a
// parameter would be restored from one child and saved under another's id.
bool hasRepeatedAttributes (const juce::XmlElement& element)
{
    std::set<juce::String> names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return true;

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttributes (*child))
            return true;

    return false;
}
} // namespace

juce::String onOffToText (float value) { return value < 0.5f ? "Off" : "On"; }

float textToOnOff (const juce::String& text) { return text == "Off" ? 0.0f : 1.0f; }

juce::String monoStereoToText (float value) { return value < 0.5f ? "Mono" : "Stereo"; }

float textToMonoStereo (const juce::String& text) { return text == "Mono" ? 0.0f : 1.0f; }

juce::String normalisedValueText (const juce::NormalisableRange<float>& range, float value)
{
    return juce::String (range.convertTo0to1 (value), 2);
}

double readStoredValue (const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    const char* first = utf8.c_str();
    const char* const last = first + utf8.size();

    while (first != last && juce::CharacterFunctions::isWhitespace (*first))
        ++first;

    bool negative = false;
    if (first != last && (*first == '+' || *first == '-'))
        negative = *first++ == '-';

    // from_chars takes no sign of its own: a second one makes the text no number.
    if (first == last || *first == '+' || *first == '-')
        return 0.0;

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);

    if (error == std::errc::invalid_argument)
        return 0.0;

    if (error == std::errc::result_out_of_range)
    {
        // Which side of the range: the decimal exponent of the leading significant digit.
        long long scale = 0;
        const char* c = first;
        while (c != end && *c == '0')
            ++c;
        for (; c != end && *c >= '0' && *c <= '9'; ++c)
            ++scale;
        if (scale == 0 && c != end && *c == '.')
            for (++c; c != end && *c == '0'; ++c)
                --scale;

        const char* e = std::find_if (first, end, [] (char ch) { return ch == 'e' || ch == 'E'; });
        if (e != end)
        {
            bool negativeExponent = false;
            if (++e != end && (*e == '+' || *e == '-'))
                negativeExponent = *e++ == '-';
            long long exponent = 0;
            for (; e != end && exponent < 1000000000LL; ++e)
                exponent = exponent * 10 + (*e - '0');
            scale += negativeExponent ? -exponent : exponent;
        }

        value = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }

    return negative ? -value : value;
}

void addParameters (juce::AudioProcessorValueTreeState& tree)
{
    for (const auto& definition : parameterTable)
    {
        const juce::NormalisableRange<float> range (definition.start, definition.end, definition.interval);
        tree.createAndAddParameter (std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
            juce::ParameterID { definition.id, 1 }, definition.name, range, definition.defaultValue, attributesFor (definition, range)));
    }
}

juce::ValueTree makeInitialState()
{
    // Built with its children already in parameter order: the toolkit would append missing
    // children in the alphabetical order of the ids.
    juce::ValueTree state (stateType);

    for (const auto& definition : parameterTable)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", juce::String (definition.id), nullptr);
        state.appendChild (child, nullptr);
    }

    return state;
}

void writeStateBlob (const juce::XmlElement& xml, juce::MemoryBlock& destination)
{
    {
        juce::MemoryOutputStream out (destination, false);
        out.writeInt (static_cast<int> (stateMagic));
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        out.writeByte (0);
    }

    const auto length = static_cast<std::uint32_t> (destination.getSize() - 9);
    auto* bytes = static_cast<std::uint8_t*> (destination.getData());

    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t> (length >> (8 * i));
}

std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    const int textBytes = juce::jmin (sizeInBytes - 8, juce::jmax (length, 0));

    // Text that is not UTF-8 is no saved state of ours. The toolkit would read it two ways: a
    // number stops at the first non-ASCII byte, while the text written back decodes a stray or
    // overlong byte as an ASCII character, so a value would change on every save and restore.
    // Its decoder would also read past the block when the last byte starts a multi-byte sequence.
    if (! isWellFormedUtf8 (bytes + 8, textBytes) || hasProcessingInstructionInRoot (bytes + 8, textBytes))
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml != nullptr && hasRepeatedAttributes (*xml))
        return {};

    return xml;
}
} // namespace ferrowind
