/*
 * Checks how record names are hashed and looked up: fixed hash values, which names yield bytes,
 * and what happens when two names share a hash. buildableRecordNames feeds the same candidates to
 * the test that expects six hits and to the one that rules out clashes with image names. The tests
 * keep no state between them, so their order does not matter.
 */
#include <engine/NamedResources.h>
#include <engine/NetWeightRecord.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace
{
using namespace ferrowind;

// Every record name the engine can build: two base rates, ratios 2 to 8.
std::vector<std::string> buildableRecordNames()
{
    std::vector<std::string> names;
    for (const char* base : { "44100", "48000" })
        for (int ratio = 2; ratio <= 8; ++ratio)
            names.push_back (std::string ("ts_808_b0_dat_") + base + "x" + std::to_string (ratio));
    return names;
}

TEST (NamedResource, HashesOfRecordNames)
{
    struct Case
    {
        const char* name;
        std::uint32_t hash;
    };
    // Ratios that differ by one give hashes that differ by one, because the last character is
    // added unmultiplied: 44100x2 gives 0x7ebe6631 and 44100x8, six characters later, gives
    // 0x7ebe6637.
    const Case cases[] = {
        { "ts_808_b0_dat_44100x2", 0x7ebe6631u }, { "ts_808_b0_dat_44100x3", 0x7ebe6632u },
        { "ts_808_b0_dat_44100x4", 0x7ebe6633u }, { "ts_808_b0_dat_44100x8", 0x7ebe6637u },
        { "ts_808_b0_dat_48000x2", 0x8583b12cu }, { "ts_808_b0_dat_48000x4", 0x8583b12eu },
        { "ts_808_b0_dat_48000x8", 0x8583b132u },
    };

    for (const Case& c : cases)
        EXPECT_EQ (namedResourceHash (c.name), c.hash) << c.name;

    // Bytes above 0x7f count as negative: "\xc3\xa9" (e acute) is 31 * (-61) + (-87).
    EXPECT_EQ (namedResourceHash ("\xc3\xa9"), static_cast<std::uint32_t> (31 * -61 + -87));
}

TEST (NamedResource, ExactlyTheSixRecordsAreFoundAmongBuildableNames)
{
    const std::set<std::string> records = { "ts_808_b0_dat_44100x2", "ts_808_b0_dat_44100x4", "ts_808_b0_dat_44100x8",
                                            "ts_808_b0_dat_48000x2", "ts_808_b0_dat_48000x4", "ts_808_b0_dat_48000x8" };
    // Holds addresses, not text, so two names that led to the same bytes would count once and the
    // size would fall below 6.
    std::set<const char*> distinctBytes;

    for (const std::string& name : buildableRecordNames())
    {
        const char* bytes = findNamedResource (name.c_str());

        if (records.count (name) == 0)
        {
            EXPECT_EQ (bytes, nullptr) << name;
            continue;
        }

        // A null stops the test here, because decoding needs the bytes behind the pointer.
        ASSERT_NE (bytes, nullptr) << name;
        netWeightRecord decoded;
        EXPECT_TRUE (decodeNetWeightRecord (bytes, decoded)) << name;
        distinctBytes.insert (bytes);
    }

    EXPECT_EQ (distinctBytes.size(), 6u);
}

TEST (NamedResource, EmptyNullAndUnknownNamesFindNothing)
{
    EXPECT_EQ (findNamedResource (""), nullptr);
    EXPECT_EQ (findNamedResource (nullptr), nullptr);
    EXPECT_EQ (findNamedResource ("ts_808_b0.dat_44100x2"), nullptr); // the file name, not the resource name
    EXPECT_EQ (findNamedResource ("background_png"), nullptr);       // images are not engine resources
}

TEST (NamedResource, MatchingIsByHashAlone)
{
    // "x2" adds 31 * 'x' + '2'; 'y' followed by the byte '2' - 31 adds the same.
    const std::string name = "ts_808_b0_dat_44100x2";
    // With '2' = 50 the new last byte is 19: 31 * 120 + 50 and 31 * 121 + 19 are both 3770, and
    // the unchanged prefix contributes equally.
    const std::string sameHash = name.substr (0, name.size() - 2) + "y" + static_cast<char> ('2' - 31);
    ASSERT_EQ (namedResourceHash (sameHash.c_str()), namedResourceHash (name.c_str()));
    EXPECT_EQ (findNamedResource (sameHash.c_str()), findNamedResource (name.c_str()));
}

TEST (NamedResource, NoBuildableRecordNameHashesLikeAnImage)
{
    // The editor's images share the resource set's lookup by hash.
    const char* imageNames[] = { "background_png", "knob_level_png", "knob_drive_png", "knob_tone_png",
                                 "footswitch_png", "led_png",        "stereo_toggle_png", "quality_switch_png" };

    // Since a lookup compares hashes alone, a clash here could let one name return the other's
    // bytes. The 14 names are each held against 8 images.
    for (const std::string& name : buildableRecordNames())
        for (const char* image : imageNames)
            EXPECT_NE (namedResourceHash (name.c_str()), namedResourceHash (image)) << name << " and " << image;
}
} // namespace
