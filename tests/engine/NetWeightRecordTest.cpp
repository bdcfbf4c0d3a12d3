/*
 * Checks the packed weight records against decimal text, against their own encoding and against
 * the input stage that loads them. Small helpers fetch a record by name, decode it or build a
 * stage with it, while u32At and f64At read the raw bytes without the decoder, so the layout is
 * checked independently. Later tests go from stored values to behaviour: relations between fields,
 * rest at the operating point, and agreement of the networks across rates. The 44100x2 record, run
 * at 88200 Hz, is the yardstick for the others.
 */
#include <engine/InputStage.h>
#include <engine/NamedResources.h>
#include <engine/NetWeightRecord.h>

#include <support/EngineFixtures.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace ferrowind;
using ferrowind::testing::RecordRate;
using ferrowind::testing::recordRates;
using Vec2 = Eigen::Vector2d;

// A missing record is reported but the null is still returned, because gtest's fatal ASSERT macros
// cannot be used in a function that returns a value.
const char* recordBytes (const char* name)
{
    const char* bytes = findNamedResource (name);
    EXPECT_NE (bytes, nullptr) << name;
    return bytes;
}

netWeightRecord decodedRecord (const char* name)
{
    netWeightRecord record;
    EXPECT_TRUE (decodeNetWeightRecord (recordBytes (name), record)) << name;
    return record;
}

// Nothing here ties modelRate to the record's name; the caller pairs them, as 44100x2 with 88200.
// The refusal test loads 44100x2 at 176400 instead, which does not affect its result because it
// compares members and never runs the stage.
InputStage stageWithRecord (const char* name, double modelRate)
{
    InputStage stage (modelRate);
    stage.loadNetWeights (recordBytes (name));
    return stage;
}

// Reads the count least significant byte first, whatever the host's byte order. Going through
// unsigned char keeps a byte such as 0xff at 255; a signed char would spread ones over the higher
// bits.
std::uint32_t u32At (const char* bytes, std::size_t offset)
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes) + offset;
    return (std::uint32_t) b[0] | (std::uint32_t) b[1] << 8 | (std::uint32_t) b[2] << 16 | (std::uint32_t) b[3] << 24;
}

// Starts at the byte at offset + 7, the most significant, and shifts it up as the lower ones
// follow. The finished bit pattern is copied with memcpy, so no double is read through a
// misaligned pointer, for example at offset 156.
double f64At (const char* bytes, std::size_t offset)
{
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = bits << 8 | reinterpret_cast<const unsigned char*> (bytes)[offset + (std::size_t) k];
    double value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

template <std::size_t n>
std::vector<double> values (const std::array<double, n>& a)
{
    return { a.begin(), a.end() };
}

Vec2 vec (const std::array<double, 2>& a) { return { a[0], a[1] }; }

// Where each count of the packed layout sits, and its value.
struct CountAt
{
    std::size_t offset;
    std::uint32_t value;
};

// From 240 on, a count is followed by that many doubles: the 8 at 240 spans 4 + 8 * 8 = 68 bytes,
// so the next count is at 308. Earlier counts do not give the distance to the next one: the 2 at
// 172 is followed by 64 bytes, room for four pairs of doubles.
const CountAt countOffsets[] = { { 0, 2 },   { 4, 2 },   { 152, 2 }, { 172, 2 }, { 240, 8 }, { 308, 4 },
                                 { 344, 4 }, { 380, 1 }, { 392, 8 }, { 460, 4 }, { 496, 4 }, { 532, 1 } };

TEST (NetWeightRecord, GivenRecordHoldsItsDecimalValuesBitForBit)
{
    const char* bytes = recordBytes ("ts_808_b0_dat_44100x2");
    const netWeightRecord r = decodedRecord ("ts_808_b0_dat_44100x2");

    struct Field
    {
        const char* name;
        std::vector<double> decoded;
        std::vector<const char*> text;
    };

    const std::vector<const char*> hiddenWeights = { "-0.008707171376511244", "0.0011060596456731527", "0.0019169070882227516",
                                                     "0.0008168762566870087", "0.4707535672340729",    "-0.04800519596419336",
                                                     "-0.09638334372164602",  "-0.054768806655913486" };
    const std::vector<const char*> hiddenBias = { "0.9760465234579744", "0.08845465661640321", "-0.04197487309111966",
                                                  "0.3887684613731642" };
    const Field fields[] = {
        { "componentScale", values (r.componentScale), { "0.012724048791064611", "0.6887676629365727" } },
        { "inputMean", values (r.inputMean), { "1.8696673429511887", "5.64784026379396" } },
        { "whitening", values (r.whitening), { "-55.58094958942933", "-55.56398305879361", "1.0264692573569378", "-1.0267826910084301" } },
        { "unwhitening", values (r.unwhitening), { "-0.008998634532161074", "0.48695793284770905", "-0.008995887626798763", "-0.48710662605203214" } },
        { "inputMin", values (r.inputMin), { "0.19018290795133042", "-0.4463471965526322" } },
        { "inputMax", values (r.inputMax), { "8.019887484506512", "7.476643216957757" } },
        { "defaultPort", values (r.defaultPort), { "1.8755881811168373", "5.645403703669475" } },
        { "defaultState", values (r.defaultState), { "0.012003923098951638", "-0.5219419638590281" } },
        { "outputReserved", values (r.outputReserved), { "0", "0" } },
        { "outputMin", values (r.outputMin), { "-1.1875503841922849e-11", "1.1252984599949281e-11" } },
        { "outputMax", values (r.outputMax), { "4.6231980057717895e-05", "0.0014771050175582485" } },
        { "defaultCurrent", values (r.defaultCurrent), { "2.2513797296795197e-06", "0.000293680537799523" } },
        { "block 0 hiddenWeights", values (r.outputBlocks[0].hiddenWeights), hiddenWeights },
        { "block 1 hiddenWeights", values (r.outputBlocks[1].hiddenWeights), hiddenWeights },
        { "block 0 hiddenBias", values (r.outputBlocks[0].hiddenBias), hiddenBias },
        { "block 1 hiddenBias", values (r.outputBlocks[1].hiddenBias), hiddenBias },
        { "block 0 outputWeights", values (r.outputBlocks[0].outputWeights),
          { "0.014636137753255032", "-0.23060340102574686", "-0.08699943233348785", "-0.44309353072934604" } },
        { "block 0 outputBias", { r.outputBlocks[0].outputBias }, { "-0.770938163029158" } },
        { "block 1 outputWeights", values (r.outputBlocks[1].outputWeights),
          { "0.05840979488268088", "-0.8266305825746186", "-0.37726154631160513", "-1.9174505904064758" } },
        { "block 1 outputBias", { r.outputBlocks[1].outputBias }, { "-0.04379250095700023" } },
    };

    for (const Field& field : fields)
    {
        ASSERT_EQ (field.decoded.size(), field.text.size()) << field.name;
        for (size_t k = 0; k < field.text.size(); ++k)
        {
            // strtod turns the text into a double and memcmp then compares bits. That is stricter
            // than ==, which would accept -0.0 where the text says 0.
            const double expected = std::strtod (field.text[k], nullptr);
            EXPECT_EQ (std::memcmp (&field.decoded[k], &expected, sizeof expected), 0)
                << field.name << "[" << k << "] is " << field.decoded[k] << ", not " << field.text[k];
        }
    }

    // The layout itself: counts where they belong, and doubles at unaligned offsets.
    for (const CountAt& count : countOffsets)
        EXPECT_EQ (u32At (bytes, count.offset), count.value) << "count at " << count.offset;
    EXPECT_EQ (f64At (bytes, 156), std::strtod ("0.012003923098951638", nullptr));
    EXPECT_EQ (f64At (bytes, 536), std::strtod ("-0.04379250095700023", nullptr));
}

TEST (NetWeightRecord, EncodingReproducesEveryEmbeddedRecordAndAlignmentDoesNotMatter)
{
    for (const RecordRate& rate : recordRates)
    {
        const char* bytes = recordBytes (rate.name);
        const auto encoded = encodeNetWeightRecord (decodedRecord (rate.name));
        EXPECT_EQ (std::memcmp (encoded.data(), bytes, encoded.size()), 0) << rate.name;

        // The same bytes one past an 8-byte boundary decode to the same values.
        alignas (8) char shifted[netWeightRecord::sizeInBytes + 1];
        // The array starts on a multiple of 8 and has one spare byte. The record's doubles sit at
        // multiples of 4, so starting at shifted + 1 puts them all at odd addresses.
        std::memcpy (shifted + 1, bytes, netWeightRecord::sizeInBytes);
        netWeightRecord fromShifted;
        ASSERT_TRUE (decodeNetWeightRecord (shifted + 1, fromShifted));
        const auto reencoded = encodeNetWeightRecord (fromShifted);
        EXPECT_EQ (std::memcmp (reencoded.data(), bytes, reencoded.size()), 0) << rate.name;
    }
}

TEST (NetWeightRecord, RecordWithAnyOtherCountIsRefusedWithoutChangingTheStage)
{
    const char* good = recordBytes ("ts_808_b0_dat_44100x4");
    // The stage holds a different record from the one being spoiled. If part of a bad record were
    // taken over, its values would differ from those already loaded and the comparisons below
    // could notice.
    const InputStage loaded = stageWithRecord ("ts_808_b0_dat_44100x2", 176400.0);

    for (const CountAt& count : countOffsets)
    {
        // Each value is wrong for every entry, since the true counts are 1, 2, 4 or 8: one too
        // many, none, and the largest 32-bit value, which reads as -1 when signed. Twelve counts
        // with three values make 36 bad records.
        for (std::uint32_t wrong : { count.value + 1, 0u, 0xffffffffu })
        {
            std::array<char, netWeightRecord::sizeInBytes> bad;
            std::memcpy (bad.data(), good, bad.size());
            // Writes the wrong count least significant byte first, the order u32At reads: 3
            // becomes 03 00 00 00.
            for (int k = 0; k < 4; ++k)
                bad[count.offset + (size_t) k] = static_cast<char> (wrong >> (8 * k));

            netWeightRecord decoded;
            EXPECT_FALSE (decodeNetWeightRecord (bad.data(), decoded)) << "count at " << count.offset;

            InputStage stage = loaded;
            ::testing::internal::CaptureStdout();
            // Refusing a record must print nothing. gtest allows one stdout capture at a time, so
            // this one has to be ended before the next round.
            stage.loadNetWeights (bad.data());
            EXPECT_EQ (::testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ (stage.foldedHiddenWeights, loaded.foldedHiddenWeights);
            EXPECT_EQ (stage.foldedHiddenBias, loaded.foldedHiddenBias);
            EXPECT_EQ (stage.netOutputWeights, loaded.netOutputWeights);
            EXPECT_EQ (stage.outputScale, loaded.outputScale);
            EXPECT_EQ (stage.portMin, loaded.portMin);
            EXPECT_EQ (stage.defaultState, loaded.defaultState);
            EXPECT_EQ (stage.x, loaded.x);
            EXPECT_EQ (stage.parsedRecord.inputTransform.inputMean, loaded.parsedRecord.inputTransform.inputMean);
        }
    }
}

// [lower, upper]: a documented range "a ... b" with half a unit of its last digit either side, or
// a documented "about a" with one unit either side.
struct Range
{
    const char* name;
    double (*get) (const netWeightRecord&);
    double lower, upper;
};

TEST (NetWeightRecord, EveryRecordKeepsTheRelationsOfTheSet)
{
    const netWeightRecord given = decodedRecord ("ts_808_b0_dat_44100x2");
    // inputMin[1] shows the first kind of range, -0.446 ... -0.418 widened by 0.0005 to -0.4465
    // and -0.4175; inputMean[0] shows the second, 1.869 with 0.001 either side. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    const Range ranges[] = {
        { "inputMean[0]", [] (const netWeightRecord& r) { return r.inputMean[0]; }, 1.868, 1.870 },
        { "inputMean[1]", [] (const netWeightRecord& r) { return r.inputMean[1]; }, 5.647, 5.649 },
        { "inputMin[0]", [] (const netWeightRecord& r) { return r.inputMin[0]; }, 0.19017, 0.19019 },
        { "inputMin[1]", [] (const netWeightRecord& r) { return r.inputMin[1]; }, -0.4465, -0.4175 },
        { "inputMax[0]", [] (const netWeightRecord& r) { return r.inputMax[0]; }, 7.9875, 8.0205 },
        { "inputMax[1]", [] (const netWeightRecord& r) { return r.inputMax[1]; }, 7.4725, 7.4955 },
        { "defaultPort[0]", [] (const netWeightRecord& r) { return r.defaultPort[0]; }, 1.874, 1.876 },
        { "defaultPort[1]", [] (const netWeightRecord& r) { return r.defaultPort[1]; }, 5.645, 5.647 },
        { "outputMax[0]", [] (const netWeightRecord& r) { return r.outputMax[0]; }, 3.555e-5, 4.625e-5 },
        { "outputMax[1]", [] (const netWeightRecord& r) { return r.outputMax[1]; }, 1.47705e-3, 1.47905e-3 },
        { "defaultCurrent[0]", [] (const netWeightRecord& r) { return r.defaultCurrent[0]; }, 2.2513e-6, 2.2515e-6 },
        { "defaultCurrent[1]", [] (const netWeightRecord& r) { return r.defaultCurrent[1]; }, 2.936e-4, 2.938e-4 },
    };

    for (const RecordRate& rate : recordRates)
    {
        SCOPED_TRACE (rate.name);
        const netWeightRecord r = decodedRecord (rate.name);

        EXPECT_EQ (r.outputReserved, (std::array<double, 2> { 0.0, 0.0 }));
        EXPECT_EQ (r.outputMin, given.outputMin);

        // Orthogonal whitening rows, their reciprocal lengths, and the inverse.
        Eigen::Matrix2d w, unwhitening;
        w << r.whitening[0], r.whitening[1], r.whitening[2], r.whitening[3];
        unwhitening << r.unwhitening[0], r.unwhitening[1], r.unwhitening[2], r.unwhitening[3];
        // Dividing by both lengths turns the product into a cosine, so 1e-12 keeps its meaning
        // although the rows differ greatly in length: about 78.6 and 1.45 in the given record.
        EXPECT_NEAR (w.row (0).dot (w.row (1)) / (w.row (0).norm() * w.row (1).norm()), 0.0, 1e-12);
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR (r.componentScale[(size_t) k] * w.row (k).norm(), 1.0, 1e-12);
        EXPECT_LT ((unwhitening * w - Eigen::Matrix2d::Identity()).cwiseAbs().maxCoeff(), 1e-12);

        // defaultState in proportion to the model rate, about rate x (1.361e-7, -5.917e-6).
        for (size_t k = 0; k < 2; ++k)
            EXPECT_NEAR ((r.defaultState[k] / rate.modelRate) / (given.defaultState[k] / 88200.0), 1.0, 5e-4);
        EXPECT_NEAR (r.defaultState[0] / rate.modelRate / 1.361e-7, 1.0, 1e-3);
        EXPECT_NEAR (r.defaultState[1] / rate.modelRate / -5.917e-6, 1.0, 1e-3);

        // One hidden layer shared by both outputs.
        EXPECT_EQ (r.outputBlocks[0].hiddenWeights, r.outputBlocks[1].hiddenWeights);
        EXPECT_EQ (r.outputBlocks[0].hiddenBias, r.outputBlocks[1].hiddenBias);

        for (const Range& range : ranges)
        {
            EXPECT_GE (range.get (r), range.lower) << range.name;
            EXPECT_LE (range.get (r), range.upper) << range.name;
        }
    }

    // The other end of the set.
    const netWeightRecord highest = decodedRecord ("ts_808_b0_dat_48000x8");
    // At 48000 * 8 = 384000 Hz the proportion predicts 384000 * 1.361e-7 = 0.05226 and 384000 *
    // -5.917e-6 = -2.272, in line with these figures.
    EXPECT_NEAR (highest.defaultState[0], 0.052255, 5e-7);
    EXPECT_NEAR (highest.defaultState[1], -2.27147, 5e-6);
}

TEST (NetWeightRecord, EveryRecordIsAtRestAtTheDefaultOperatingPointOfItsRate)
{
    for (const RecordRate& rate : recordRates)
    {
        SCOPED_TRACE (rate.name);
        const netWeightRecord r = decodedRecord (rate.name);
        InputStage stage = stageWithRecord (rate.name, rate.modelRate);
        const Vec2 defaultCurrent = vec (r.defaultCurrent);

        // The network at the record's own operating point.
        const Vec2 atDefaultPort = stage.portCurrents (vec (r.defaultPort));
        // Quotients are used because the two currents differ about 130-fold. For the given record
        // the second comes close to the limit: 2.938519e-4 / 2.936805e-4 = 1.00058.
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR (atDefaultPort (k) / defaultCurrent (k), 1.0, 6e-4) << "current " << k;

        // The stage at its default operating point with 0 V in.
        stage.applyDefaultOperatingPoint();
        // p, i and the copy of x must be taken before the tick, while the stage still has the
        // state and inputs that applyDefaultOperatingPoint set.
        const Vec2 p = stage.G * stage.x + stage.H * stage.u;
        const Vec2 i = stage.portCurrents (p);
        const Vec2 before = stage.x;
        stage.tick (0.0);

        EXPECT_LT ((p - vec (r.defaultPort)).cwiseAbs().maxCoeff(), 1e-3);
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR (i (k) / defaultCurrent (k), 1.0, 1e-3) << "current " << k;
        // With no signal, one sample may move the state by less than a millionth of its length;
        // more would mean that the stage starts with a transient.
        EXPECT_LT ((stage.x - before).norm() / before.norm(), 1e-6);
    }

    // The reference figures for the given record's network at its defaultPort.
    const netWeightRecord given = decodedRecord ("ts_808_b0_dat_44100x2");
    const Vec2 i = stageWithRecord ("ts_808_b0_dat_44100x2", 88200.0).portCurrents (vec (given.defaultPort));
    EXPECT_NEAR (i (0), 2.251502e-06, 0.0000005e-06);
    EXPECT_NEAR (i (1), 2.938519e-04, 0.0000005e-04);
}

// The point of one record per rate: a port state (v, i) is the same physical state at every
// rate, while p = v - K i is not. Each record's network must give the 88200 Hz network's current
// at the moved prediction p + (K_88200 - K_rate) i.
TEST (NetWeightRecord, EveryRecordCarriesTheSameNetworkMovedToItsRate)
{
    const netWeightRecord given = decodedRecord ("ts_808_b0_dat_44100x2");
    const InputStage reference = stageWithRecord ("ts_808_b0_dat_44100x2", 88200.0);
    // Dividing the errors by each current's own span, about 4.6e-5 and 1.48e-3, lets one limit
    // apply to both.
    const Vec2 fullScale = vec (given.outputMax) - vec (given.outputMin);

    // The band the stage works in: along its principal direction from one box wall to the
    // other, and across it by up to four standard deviations.
    Eigen::Matrix2d unwhitening;
    // The first column, about (-0.009, -0.009), is the step across the band and the second, about
    // (0.487, -0.487), the step along it. From inputMean, 12.5 steps along lead to about (7.96,
    // -0.44), just inside inputMax[0] = 8.02 and inputMin[1] = -0.446.
    unwhitening << given.unwhitening[0], given.unwhitening[1], given.unwhitening[2], given.unwhitening[3];
    std::vector<Vec2> band;
    for (double along = -3.4; along <= 12.5; along += 0.05)
        for (double across = -4.0; across <= 4.0; across += 0.5)
            band.push_back (vec (given.inputMean) + unwhitening * Vec2 (across, along));

    for (const RecordRate& rate : recordRates)
    {
        SCOPED_TRACE (rate.name);
        const InputStage stage = stageWithRecord (rate.name, rate.modelRate);
        // Zero for the 88200 Hz record, where the moved and unmoved predictions coincide. That is
        // why the last check leaves this rate out.
        const Eigen::Matrix2d deltaK = reference.K - stage.K;
        Vec2 squares = Vec2::Zero(), largest = Vec2::Zero(), unmovedSquares = Vec2::Zero();

        for (const Vec2& p : band)
        {
            // The reference current at p fixes the port state, v = p + K_88200 i. The same v and i
            // seen at the other rate give the prediction p + deltaK * i used below.
            const Vec2 i = reference.portCurrents (p);
            const Vec2 error = (stage.portCurrents (p + deltaK * i) - i).cwiseQuotient (fullScale);
            const Vec2 unmoved = (stage.portCurrents (p) - i).cwiseQuotient (fullScale);
            squares += error.cwiseAbs2();
            unmovedSquares += unmoved.cwiseAbs2();
            largest = largest.cwiseMax (error.cwiseAbs());
        }

        const double rms = (squares / (double) band.size()).cwiseSqrt().maxCoeff();
        const double unmovedRms = (unmovedSquares / (double) band.size()).cwiseSqrt().maxCoeff();
        EXPECT_LT (rms, 1e-6);
        EXPECT_LT (largest.maxCoeff(), 1e-5);

        // Away from 88200 Hz, reading the network at the unmoved prediction would be far off.
        if (rate.modelRate != 88200.0)
        {
            // Gives the limits above their meaning: if leaving out the shift made little
            // difference, small errors there would not show that the network had been moved.
            EXPECT_GT (unmovedRms, 20.0 * rms);
        }
    }
}
} // namespace
