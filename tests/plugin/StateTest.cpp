/*
 * Checks how a Processor saves its parameters to a block of bytes and takes them back, also when
 * the block is damaged. A blob is a magic, a length, XML text and a 0 byte; save gets one from a
 * Processor, while blobOf and params build one by hand. Tests pass it to restore, then compare the
 * parameters through valuesOf or a second save. A blob that breaks the format must leave the
 * processor as it was; in one that passes, values end up inside their parameter's range. The last
 * test calls readStoredValue, which turns stored text into a number, without a Processor.
 */
#include "plugin/Processor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using ferrowind::Processor;
using ferrowind::readStoredValue;
namespace ids = ferrowind::ParameterIds;

// Parameter order, which the tests expect both for the PARAM children of a saved blob and for the
// changes a restore makes. Loops that count to 8 or down from 7 depend on its length.
const char* const allIds[] = { ids::globalInLevel, ids::globalOutLevel, ids::stompOn, ids::stompDrive,
                               ids::stompTone, ids::stompLevel, ids::oversamplingType, ids::stereoProcessing };

using Bytes = std::vector<std::uint8_t>;
using Values = std::map<std::string, float>;

// Takes the value in the parameter's own unit, such as 40 for drive, and converts it to the 0 to 1
// scale that setValueNotifyingHost expects. The id must be a registered one, as the pointer is
// used without a check.
void setParameter (Processor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Reads the live values in the parameters' own units, not a saved tree, so a change shows without
// a save in between. Comparing two results is exact, with no tolerance.
Values valuesOf (const Processor& p)
{
    Values values;
    for (const auto* id : allIds)
        values[id] = p.parameters.getRawParameterValue (id)->load();
    return values;
}

// Goes through getStateInformation, the call a host makes, and copies the bytes out because the
// MemoryBlock ends with this function.
Bytes save (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

void restore (Processor& p, const Bytes& blob) { p.setStateInformation (blob.data(), static_cast<int> (blob.size())); }

// For blobs held in a raw block from exactCopy, which does not carry its own length.
void restore (Processor& p, const std::uint8_t* blob, size_t size) { p.setStateInformation (blob, static_cast<int> (size)); }

// A block of exactly the blob's size, so that AddressSanitizer sees any read past its end.
std::unique_ptr<std::uint8_t[]> exactCopy (const Bytes& blob)
{
    // An empty blob still gets one byte, so the pointer refers to real memory while the caller
    // passes size 0.
    auto copy = std::make_unique<std::uint8_t[]> (std::max<size_t> (blob.size(), 1));

    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (! blob.empty())
        std::memcpy (copy.get(), blob.data(), blob.size());

    return copy;
}

// Overwrites four bytes in place, lowest first, and does not grow the blob, so offset + 4 must
// fit. 0x21324356 becomes 56 43 32 21, the characters VC2!.
void putLittleEndian (Bytes& blob, size_t offset, std::uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        blob[offset + i] = static_cast<std::uint8_t> (value >> (8 * i));
}

// magic | length | text | 0, with the length taken from the text unless given.
Bytes blobOf (const std::string& text, std::optional<std::int32_t> length = std::nullopt)
{
    // Eight header bytes, the text, and one last byte that stays 0 as the terminator. The text
    // "hello" gives 14 bytes with a length field of 5.
    Bytes blob (8 + text.size() + 1, 0);
    putLittleEndian (blob, 0, 0x21324356u);
    // The length is signed so that tests can claim impossible ones; -1 is stored as four ff bytes.
    putLittleEndian (blob, 4, static_cast<std::uint32_t> (length.value_or (static_cast<std::int32_t> (text.size()))));
    std::memcpy (blob.data() + 8, text.data(), text.size());
    return blob;
}

// Writes a PARAM for each id in allIds, in that order, and leaves out the value attribute where
// values has no entry. Nothing is escaped, which lets tests put broken bytes into an attribute. A
// key that is not in allIds is dropped silently.
std::string params (const std::map<std::string, std::string>& values)
{
    std::string text;
    for (const auto* id : allIds)
    {
        text += std::string ("<PARAM id=\"") + id + "\"";
        if (const auto it = values.find (id); it != values.end())
            text += " value=\"" + it->second + "\"";
        text += "/>";
    }
    return text;
}

// What a restore must give a parameter whose PARAM has no value or is missing, whatever it was set
// to before.
const Values defaults { { ids::globalInLevel, 3.3f }, { ids::globalOutLevel, 1.0f }, { ids::stompOn, 1.0f },
                        { ids::stompDrive, 0.0f },    { ids::stompTone, 32.0f },     { ids::stompLevel, 64.0f },
                        { ids::oversamplingType, 0.0f }, { ids::stereoProcessing, 0.0f } };

// Every value away from its default.
const Values changed { { ids::globalInLevel, 7.5f }, { ids::globalOutLevel, 0.25f }, { ids::stompOn, 0.0f },
                       { ids::stompDrive, 40.0f },   { ids::stompTone, 12.0f },      { ids::stompLevel, 50.0f },
                       { ids::oversamplingType, 1.0f }, { ids::stereoProcessing, 1.0f } };

void setAll (Processor& p, const Values& values)
{
    for (const auto& [id, value] : values)
        setParameter (p, id.c_str(), value);
}

// One stereo bus each way. Tests apply it before prepareToPlay, so that the processor is prepared
// for two channels.
juce::AudioProcessor::BusesLayout stereoLayout()
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return layout;
}

struct StateTest : ::testing::Test
{
    // Keeps JUCE's message handling set up for the length of a test. As a fixture member it
    // outlives the processors, which are locals of the test bodies.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

TEST_F (StateTest, SavedBlobIsMagicLengthOneLineXmlAndTerminator)
{
    Processor p;
    setAll (p, changed);
    const auto blob = save (p);

    // Ends the test if the blob has no room for header, text and terminator, since the indexing
    // below relies on them.
    ASSERT_GT (blob.size(), 9u);
    EXPECT_EQ (std::string (blob.begin(), blob.begin() + 4), "VC2!");
    // The top byte is made unsigned before the shift, because a byte of 128 or more shifted by 24
    // does not fit in an int.
    const std::uint32_t length = blob[4] | (blob[5] << 8) | (blob[6] << 16) | (static_cast<std::uint32_t> (blob[7]) << 24);
    // Nine bytes are not text: the eight of the header and the terminator, which the length leaves
    // out.
    EXPECT_EQ (length, blob.size() - 9);
    EXPECT_EQ (blob.back(), 0);

    const std::string text (blob.begin() + 8, blob.end() - 1);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.rfind ("<CopperlineID>", 0), 0u) << text;

    // One PARAM per parameter, in parameter order, "id" then "value".
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeValue (0), allIds[i]);
        EXPECT_EQ (child->getAttributeName (1), "value");
        // Compared exactly: the numbers in changed, such as 7.5 and 0.25, have exact binary forms,
        // so nothing is lost on the way through text.
        EXPECT_EQ (child->getDoubleAttribute ("value"), changed.at (allIds[i]));
    }
}

TEST_F (StateTest, SaveHoldsEveryChangeMadeBeforeIt)
{
    // No timer tick comes between the change and the save.
    Processor p;
    setParameter (p, ids::stompDrive, 40.0f);
    const auto first = save (p);
    setParameter (p, ids::stompDrive, 41.0f);
    // Saving again after another change shows that a save does not hand back what an earlier one
    // stored.
    const auto second = save (p);

    Processor q;
    restore (q, first);
    EXPECT_EQ (valuesOf (q).at (ids::stompDrive), 40.0f);
    restore (q, second);
    EXPECT_EQ (valuesOf (q).at (ids::stompDrive), 41.0f);
}

TEST_F (StateTest, RestoreReachesTheGraphThroughTheListeners)
{
    Processor p;
    setAll (p, changed);
    const auto blob = save (p);

    Processor q;
    // Layout and preparation come before the restore, so the restored values have to reach a graph
    // that is already set up.
    ASSERT_TRUE (q.setBusesLayout (stereoLayout()));
    q.prepareToPlay (48000.0, 512);
    restore (q, blob);

    EXPECT_EQ (valuesOf (q), changed);
    // A reference to the live model, so that the checks after the stomp is switched back on see
    // its new state.
    const auto& m = q.model;
    EXPECT_EQ (m.drive.value(), 40u);
    EXPECT_EQ (m.tone.value(), 12u);
    EXPECT_EQ (m.level.value(), 50u);
    EXPECT_EQ (m.ovsType.value(), 1u);
    EXPECT_FALSE (m.stompOn.value());
    // changed turns the stomp off, and the graph then uses no input channels although stereo
    // processing is on.
    EXPECT_EQ (m.inChannels.value(), 0u);
    EXPECT_EQ (m.holder.inputGainRamp.target, 7.5f);
    // The output ramp aims at the level times 0.35, here 0.0875, while the input ramp takes its
    // level unscaled.
    EXPECT_EQ (m.holder.outputGainRamp.target, static_cast<float> (0.25 * 0.35));

    // The restored processor saves the same state again.
    EXPECT_EQ (save (q), save (p));

    // The stomp back on: the restored stereo mode and the cached layout give two channels.
    setParameter (q, ids::stompOn, 1.0f);
    EXPECT_EQ (m.inChannels.value(), 2u);
    EXPECT_EQ (m.outChannels.value(), 2u);
}

TEST_F (StateTest, RestoreFollowsTheToolkitsFormatRules)
{
    // Gives one text to all the parameters, so that a case shows how it reads in each of their
    // ranges.
    const auto all = [] (const char* value) {
        std::map<std::string, std::string> m;
        for (const auto* id : allIds)
            m[id] = value;
        return m;
    };

    // Only drive has a value here; the other PARAMs are present without one, so a restore takes
    // those parameters to their defaults.
    const std::string valid = "<CopperlineID>" + params ({ { ids::stompDrive, "20" } }) + "</CopperlineID>";

    struct Case
    {
        const char* name;
        Bytes blob;
        std::optional<Values> expected; // nullopt: ignored, nothing changes
    };

    Values drive20 = defaults;
    drive20[ids::stompDrive] = 20.0f;
    // For the case with values outside the range and between steps: level 100 is clamped to 64,
    // drive 32.6 is rounded to 33 and tone -5 is raised to 0. The parameters without a value go to
    // their defaults.
    Values level64 = defaults;
    level64[ids::stompLevel] = 64.0f;
    level64[ids::stompDrive] = 33.0f;
    level64[ids::stompTone] = 0.0f;
    Values zeros;
    for (const auto* id : allIds)
        zeros[id] = 0.0f;
    // The low end of each range is 0, so text below the range and text that reads as 0 give the
    // same values.
    Values lowEnds = zeros;
    // The upper end of each range, where the oversized numbers must land. 1e300 still fits a
    // double but is far beyond a float.
    Values highEnds { { ids::globalInLevel, 10.0f }, { ids::globalOutLevel, 1.0f }, { ids::stompOn, 1.0f },
                      { ids::stompDrive, 64.0f },    { ids::stompTone, 64.0f },     { ids::stompLevel, 64.0f },
                      { ids::oversamplingType, 1.0f }, { ids::stereoProcessing, 1.0f } };

    Bytes eightBytes = blobOf (valid);
    // Leaves the header alone, with a length field that still claims the full text.
    eightBytes.resize (8);
    Bytes wrongMagic = blobOf (valid);
    wrongMagic[3] = '?';
    // The length field counts the garbage too, so it is the 0 byte inside the data, not the
    // length, that has to end the text.
    Bytes textAfterZero = blobOf (valid + std::string (1, '\0') + "<garbage");

    // A blob is taken or ignored as a whole: one bad byte or one repeated attribute rejects it
    // even when its other PARAMs are fine. A length of 100000 is cut down to the bytes that are
    // there, while 0 and -1 reject the blob.
    const Case cases[] = {
        { "valid", blobOf (valid), drive20 },
        { "saved before any value was copied: PARAMs without value", blobOf ("<CopperlineID>" + params ({}) + "</CopperlineID>"), defaults },
        { "root name in other letter case", blobOf ("<copperlineID>" + params ({ { ids::stompDrive, "20" } }) + "</copperlineID>"), drive20 },
        { "length field larger than the data", blobOf (valid, 100000), drive20 },
        { "text after the first 0 byte", textAfterZero, drive20 },
        { "no child for a parameter", blobOf ("<CopperlineID><PARAM id=\"stomp1_drive\" value=\"20\"/></CopperlineID>"), drive20 },
        { "out of range and between steps",
          blobOf ("<CopperlineID>" + params ({ { ids::stompLevel, "100" }, { ids::stompDrive, "32.6" }, { ids::stompTone, "-5" } }) + "</CopperlineID>"),
          level64 },
        { "not a number reads as 0", blobOf ("<CopperlineID>" + params (all ("abc")) + "</CopperlineID>"), zeros },
        { "NaN reads as 0", blobOf ("<CopperlineID>" + params (all ("nan")) + "</CopperlineID>"), zeros },
        { "huge values clamp", blobOf ("<CopperlineID>" + params (all ("1e300")) + "</CopperlineID>"), highEnds },
        { "infinities clamp", blobOf ("<CopperlineID>" + params (all ("-inf")) + "</CopperlineID>"), lowEnds },
        { "exponents beyond the double range clamp",
          blobOf ("<CopperlineID>" + params (all ("3.21e3009523162884")) + "</CopperlineID>"), highEnds },
        { "first child of an id counts",
          blobOf ("<CopperlineID><PARAM id=\"stomp1_drive\" value=\"20\"/><PARAM id=\"stomp1_drive\" value=\"50\"/></CopperlineID>"),
          drive20 },
        { "8 bytes", eightBytes, std::nullopt },
        { "length 0", blobOf (valid, 0), std::nullopt },
        { "negative length", blobOf (valid, -1), std::nullopt },
        { "wrong magic", wrongMagic, std::nullopt },
        { "another root name", blobOf ("<OtherID>" + params ({ { ids::stompDrive, "20" } }) + "</OtherID>"), std::nullopt },
        { "not XML", blobOf ("hello"), std::nullopt },
        { "empty text", blobOf (""), std::nullopt },
        { "unclosed root", blobOf ("<CopperlineID>" + params ({ { ids::stompDrive, "20" } })), std::nullopt },
        { "UTF-8 text elsewhere", blobOf ("<CopperlineID note=\"\xc3\xa9t\xc3\xa9\">" + params ({ { ids::stompDrive, "20" } }) + "</CopperlineID>"), drive20 },
        { "a byte that is not UTF-8", blobOf ("<CopperlineID>" + params ({ { ids::stompDrive, "2\xb0" } }) + "</CopperlineID>"), std::nullopt },
        { "an attribute twice in one element",
          blobOf ("<CopperlineID><PARAM id=\"stomp1_on\" value=\"0\" id=\"stereo_proc\" value=\"1\"/>" + params ({}) + "</CopperlineID>"),
          std::nullopt },
        { "a processing instruction inside the root, then text",
          blobOf ("<CopperlineID>" + params ({ { ids::stompDrive, "20" } }) + "<?pi x?>text</CopperlineID>"), std::nullopt },
        { "an XML declaration before the root", blobOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + valid), drive20 },
        { "an overlong digit", blobOf ("<CopperlineID>" + params ({ { ids::stompDrive, "2\xc0\xb0" } }) + "</CopperlineID>"), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        // Starting away from the defaults keeps the outcomes apart: a blob that is taken moves
        // parameters without a value back to their defaults, an ignored one leaves them as set
        // here.
        setAll (p, changed);
        const auto before = save (p);

        restore (p, c.blob);

        // For an ignored blob the saved bytes are compared, which also catches a change in the
        // tree that the values would not show.
        if (c.expected)
            EXPECT_EQ (valuesOf (p), *c.expected);
        else
            EXPECT_EQ (save (p), before);
    }
}

// What the blob brings beyond the parameter values, here the root's spelling, the extra and note
// attributes and the FOO element, has to come out of the next save. The blob names one parameter,
// so that save must also add the other seven children.
TEST_F (StateTest, RestoredTreeKeepsItsSpellingAndWhatMatchesNoParameter)
{
    Processor p;
    restore (p, blobOf ("<copperlineid extra=\"1\"><PARAM id=\"stomp1_drive\" value=\"20\" note=\"kept\"/>"
                        "<FOO bar=\"x\"><BAR/></FOO></copperlineid>"));
    ASSERT_EQ (valuesOf (p).at (ids::stompDrive), 20.0f);

    const auto blob = save (p);
    // Starts after the 8 header bytes and leaves out the terminator, which makes 9 bytes less than
    // the blob.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (blob.data()) + 8,
                                                             static_cast<int> (blob.size()) - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "copperlineid");
    EXPECT_EQ (xml->getStringAttribute ("extra"), "1");
    ASSERT_NE (xml->getChildByName ("FOO"), nullptr);
    EXPECT_NE (xml->getChildByName ("FOO")->getChildByName ("BAR"), nullptr);

    const auto* drive = xml->getChildByAttribute ("id", ids::stompDrive);
    ASSERT_NE (drive, nullptr);
    EXPECT_EQ (drive->getStringAttribute ("note"), "kept");

    // Every parameter has its child again, and the blob restores in a fresh processor.
    for (const auto* id : allIds)
        EXPECT_NE (xml->getChildByAttribute ("id", id), nullptr) << id;

    Processor q;
    restore (q, blob);
    EXPECT_EQ (valuesOf (q), valuesOf (p));
}

TEST_F (StateTest, RestoreSetsTheParametersInParameterOrder)
{
    // Notes the ids in the order the listeners are called. It is declared before the processor and
    // so outlives it, even if an assertion ends the test early.
    struct Recorder : juce::AudioProcessorValueTreeState::Listener
    {
        std::vector<juce::String> order;
        void parameterChanged (const juce::String& id, float) override { order.push_back (id); }
    } recorder;

    Processor p;
    for (const auto* id : allIds)
        p.parameters.addParameterListener (id, &recorder);

    // Children in reverse order, every value away from its default.
    std::string children;
    // Reversing the children tells the two possible orders apart: a restore that followed the text
    // would record stereoProcessing first.
    for (int i = 7; i >= 0; --i)
        children += std::string ("<PARAM id=\"") + allIds[i] + "\" value=\"" + juce::String (changed.at (allIds[i])).toStdString() + "\"/>";
    restore (p, blobOf ("<CopperlineID>" + children + "</CopperlineID>"));

    // One call per parameter; a restore that reset a parameter before giving it its value could
    // record more.
    ASSERT_EQ (recorder.order.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (recorder.order[i], allIds[i]);

    for (const auto* id : allIds)
        p.parameters.removeParameterListener (id, &recorder);
}

TEST_F (StateTest, CorruptBlobsAreIgnoredOrClampedAndNeverCrash)
{
    Processor source;
    setAll (source, changed);
    const auto valid = save (source);

    // Blobs that fail the format check: too short, every cut between the root's start and end
    // tags, every magic byte changed, impossible lengths, bytes that are no XML. (The toolkit's
    // parser takes a text cut inside the root's start or end tag as complete.)
    const std::string validText (valid.begin() + 8, valid.end() - 1);
    // Both offsets count from the start of the blob, hence the 8 for the header. The first lies
    // just past the root's start tag, the second at the opening bracket of its end tag.
    const size_t childrenBegin = 8 + validText.find ('>') + 1;
    const size_t childrenEnd = 8 + validText.rfind ("</");
    std::vector<Bytes> rejected;
    for (size_t size = 0; size < 9; ++size)
        rejected.emplace_back (valid.begin(), valid.begin() + static_cast<std::ptrdiff_t> (size));
    // Both ends are included: the shortest cut has the start tag and nothing after it, the longest
    // has the children but no end tag. The length field keeps its old, now too large value, which
    // alone does not reject a blob, so the unclosed root has to.
    for (size_t size = childrenBegin; size <= childrenEnd; ++size)
        rejected.emplace_back (valid.begin(), valid.begin() + static_cast<std::ptrdiff_t> (size));
    for (size_t i = 0; i < 4; ++i)
    {
        auto b = valid;
        // Flips one bit, so the byte is sure to differ from the right one.
        b[i] ^= 0x20;
        rejected.push_back (b);
    }
    // A reader that took the negative lengths as unsigned would see huge numbers, cut them to the
    // data and accept the blob.
    for (const std::int32_t length : { 0, -1, -100000, std::numeric_limits<std::int32_t>::min() })
    {
        auto b = valid;
        putLittleEndian (b, 4, static_cast<std::uint32_t> (length));
        rejected.push_back (b);
    }
    for (const std::string& text : { std::string ("\xff\xfe\xfd"), std::string ("<\xc3\x28/>"), std::string ("<<<>>>"),
                                     std::string ("<a>") + std::string (3000, '<'), std::string ("\xf0\x9f\x98") })
        rejected.push_back (blobOf (text));

    // Text that is not UTF-8, however good the XML around it.
    for (const char* bad : { "\xb9", "\xc0\xb7", "\xe0\x80\xb7", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\xc3" })
        rejected.push_back (blobOf ("<CopperlineID>" + params ({ { ids::stompDrive, std::string ("4") + bad } }) + "</CopperlineID>"));

    // A length that reaches the last byte, a multi-byte lead: the decoder must not read past it.
    auto leadAtTheEnd = valid;
    // Puts the first byte of a four-byte sequence in the terminator's place, so the three bytes it
    // announces lie outside the block.
    leadAtTheEnd.back() = 0xf0;
    // The whole size is 8 more than what follows the header, so even after the length is cut to
    // the data the text ends with the lead byte.
    putLittleEndian (leadAtTheEnd, 4, static_cast<std::uint32_t> (leadAtTheEnd.size()));

    Processor p;
    ASSERT_TRUE (p.setBusesLayout (stereoLayout()));
    p.prepareToPlay (44100.0, 256);
    // p still has its initial values while valid holds those of changed, so a blob accepted by
    // mistake would show.
    const auto before = save (p);

    for (const auto& original : rejected)
    {
        // The copy is freed when this statement ends, so the restore must be done with the bytes
        // by the time it returns.
        restore (p, exactCopy (original).get(), original.size());
        ASSERT_EQ (save (p), before) << "blob of " << original.size() << " bytes";
    }
    restore (p, exactCopy (leadAtTheEnd).get(), leadAtTheEnd.size());
    EXPECT_EQ (save (p), before);

    // Blobs that may pass: random byte changes, invalid UTF-8 in values, a multi-byte lead at the
    // very end of the host's block, deep nesting, absurd values. Whatever is restored stays in
    // range, and the processor keeps working.
    std::vector<Bytes> accepted;
    // The fixed seed gives the same byte changes on each run, so a failure can be repeated.
    std::mt19937 random (4);
    Processor q;
    // Cuts inside the root's start tag. The next loop cuts inside the end tag, up to a blob that
    // lacks nothing but its terminator.
    for (size_t size = 9; size < childrenBegin; ++size)
        accepted.emplace_back (valid.begin(), valid.begin() + static_cast<std::ptrdiff_t> (size));
    for (size_t size = childrenEnd + 1; size < valid.size(); ++size)
        accepted.emplace_back (valid.begin(), valid.begin() + static_cast<std::ptrdiff_t> (size));
    for (int i = 0; i < 200; ++i)
    {
        auto b = valid;
        // Overwrites one to three bytes at offset 8 or later. The header stays whole, so the
        // changes get past the magic and length checks to the text.
        for (int flips = 1 + static_cast<int> (random() % 3); flips > 0; --flips)
            b[8 + random() % (b.size() - 8)] = static_cast<std::uint8_t> (random());
        accepted.push_back (b);
    }
    accepted.push_back (blobOf ("<CopperlineID>" + params ({ { ids::stompDrive, "4\xc3\xa9" }, { ids::stompTone, "\xf0\x9f\x8e\xb8" } }) + "</CopperlineID>"));
    accepted.push_back (blobOf ("<CopperlineID>" + params ({ { ids::stompDrive, "1e39" }, { ids::globalInLevel, "-1e39" }, { ids::stompLevel, "inf" } }) + "</CopperlineID>"));
    std::string nested;
    for (int i = 0; i < 500; ++i)
        nested += "<N>";
    for (int i = 0; i < 500; ++i)
        nested += "</N>";
    accepted.push_back (blobOf ("<CopperlineID>" + nested + "</CopperlineID>"));

    for (const auto& original : accepted)
    {
        // p is not reset between blobs. One that is ignored leaves the state of an earlier one,
        // and the checks below have to hold either way.
        restore (p, exactCopy (original).get(), original.size());

        for (const auto* id : allIds)
        {
            const auto* param = p.parameters.getParameter (id);
            const float v = p.parameters.getRawParameterValue (id)->load();
            ASSERT_TRUE (std::isfinite (v)) << id;
            ASSERT_GE (v, param->getNormalisableRange().start) << id;
            ASSERT_LE (v, param->getNormalisableRange().end) << id;
        }

        // Two channels of 256 samples, as given to setBusesLayout and prepareToPlay above.
        juce::AudioBuffer<float> buffer (2, 256);
        const auto guitar = ferrowind::testing::guitarLikeSignal (44100.0, 256);
        buffer.copyFrom (0, 0, guitar.data(), 256);
        buffer.copyFrom (1, 0, guitar.data(), 256);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

        // What it saves restores.
        restore (q, save (p));
        // q is not prepared at any point, so a restore has to work without prepareToPlay as well.
        ASSERT_EQ (valuesOf (q), valuesOf (p));
    }
}

// Saved values are read as the toolkit's own reader reads them wherever that reader is sound;
// beyond the double range, where its exponent overflows, they read as an infinity or as zero.
TEST (StoredValueText, ReadsAsTheToolkitReadsAndSaturatesBeyondTheDoubleRange)
{
    const double inf = std::numeric_limits<double>::infinity();

    for (const char* text : { "32", " 32.5", "\t+2", "-5", "20abc", ".5", "5.", "1e300", "-1E-3", "0x10", "abc", "", "-",
                              "e5", "nan", "-inf", "1e-400", "00012.50e+1" })
    {
        // The toolkit's own reader supplies the expected number, so this list may hold only texts
        // that it reads soundly.
        const double expected = juce::String (text).getDoubleValue();
        const double actual = readStoredValue (text);
        // NaN is unequal to itself, so the equality check could not pass for it.
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (actual)) << text;
        else
            EXPECT_EQ (actual, expected) << text;
    }

    // The digits and the exponent have to be judged together. 1 followed by 400 zeros with e-10 is
    // 1e390, above the double range, although its exponent is negative; 400 zeros after the point
    // and then 1e40 make 1e-361, which is below the range and reads as 0. A zero stays 0 whatever
    // its exponent.
    const struct
    {
        std::string text;
        double value;
    } beyondTheRange[] = {
        { "3.21e3009523162884", inf },
        { "-1e99999999999999999999", -inf },
        { "1e-99999999999999999999", 0.0 },
        { "0.0001e-99999999999999", 0.0 },
        { "1" + std::string (400, '0') + "e-10", inf },
        { "0." + std::string (400, '0') + "1e40", 0.0 },
        { "0e999999", 0.0 }, // the toolkit reads an infinity here
    };

    for (const auto& c : beyondTheRange)
        EXPECT_EQ (readStoredValue (juce::String (c.text)), c.value) << c.text;
}
} // namespace
