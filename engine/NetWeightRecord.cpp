#include "NetWeightRecord.h"

#include <cstring>

namespace ferrowind
{
namespace
{
// Byte-wise little-endian reads and writes: the doubles of a record are not 8-byte aligned
// (defaultState starts at offset 156), and the byte order is fixed whatever the host's.
class RecordReader
{
public:
    explicit RecordReader (const char* recordBytes) : bytes (reinterpret_cast<const unsigned char*> (recordBytes)) {}

    std::uint32_t u32()
    {
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k)
            value |= static_cast<std::uint32_t> (bytes[offset++]) << (8 * k);
        return value;
    }

    double f64()
    {
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k)
            bits |= static_cast<std::uint64_t> (bytes[offset++]) << (8 * k);
        double value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

    template <std::size_t n>
    void f64s (std::array<double, n>& values)
    {
        for (double& value : values)
            value = f64();
    }

    // A count must match the shape the next array has; a wrong one would move every later offset.
    bool expectCount (std::uint32_t expected) { return u32() == expected; }

private:
    const unsigned char* bytes;
    std::size_t offset = 0;
};

class RecordWriter
{
public:
    void u32 (std::uint32_t value)
    {
        for (int k = 0; k < 4; ++k)
            bytes[offset++] = static_cast<unsigned char> (value >> (8 * k));
    }

    void f64 (double value)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        for (int k = 0; k < 8; ++k)
            bytes[offset++] = static_cast<unsigned char> (bits >> (8 * k));
    }

    template <std::size_t n>
    void f64s (const std::array<double, n>& values)
    {
        for (double value : values)
            f64 (value);
    }

    std::array<unsigned char, netWeightRecord::sizeInBytes> bytes {};
    std::size_t offset = 0;
};

using R = netWeightRecord;
} // namespace

bool decodeNetWeightRecord (const char* bytes, netWeightRecord& out)
{
    if (bytes == nullptr)
        return false;

    RecordReader in (bytes);
    netWeightRecord r;

    if (! in.expectCount (R::inputCount) || ! in.expectCount (R::componentCount))
        return false;

    in.f64s (r.componentScale);
    in.f64s (r.inputMean);
    in.f64s (r.whitening);
    in.f64s (r.unwhitening);
    in.f64s (r.inputMin);
    in.f64s (r.inputMax);
    in.f64s (r.defaultPort);

    if (! in.expectCount (R::stateCount))
        return false;

    in.f64s (r.defaultState);

    if (! in.expectCount (R::outputCount))
        return false;

    in.f64s (r.outputReserved);
    in.f64s (r.outputMin);
    in.f64s (r.outputMax);
    in.f64s (r.defaultCurrent);

    for (auto& block : r.outputBlocks)
    {
        if (! in.expectCount (R::hiddenCount * R::componentCount))
            return false;
        in.f64s (block.hiddenWeights);

        if (! in.expectCount (R::hiddenCount))
            return false;
        in.f64s (block.outputWeights);

        if (! in.expectCount (R::hiddenCount))
            return false;
        in.f64s (block.hiddenBias);

        if (! in.expectCount (1))
            return false;
        block.outputBias = in.f64();
    }

    out = r;
    return true;
}

std::array<unsigned char, netWeightRecord::sizeInBytes> encodeNetWeightRecord (const netWeightRecord& r)
{
    RecordWriter out;
    out.u32 (R::inputCount);
    out.u32 (R::componentCount);
    out.f64s (r.componentScale);
    out.f64s (r.inputMean);
    out.f64s (r.whitening);
    out.f64s (r.unwhitening);
    out.f64s (r.inputMin);
    out.f64s (r.inputMax);
    out.f64s (r.defaultPort);
    out.u32 (R::stateCount);
    out.f64s (r.defaultState);
    out.u32 (R::outputCount);
    out.f64s (r.outputReserved);
    out.f64s (r.outputMin);
    out.f64s (r.outputMax);
    out.f64s (r.defaultCurrent);

    for (const auto& block : r.outputBlocks)
    {
        out.u32 (R::hiddenCount * R::componentCount);
        out.f64s (block.hiddenWeights);
        out.u32 (R::hiddenCount);
        out.f64s (block.outputWeights);
        out.u32 (R::hiddenCount);
        out.f64s (block.hiddenBias);
        out.u32 (1);
        out.f64 (block.outputBias);
    }

    return out.bytes;
}

NetWeightSet::NetWeightSet (NetInputTransform& inputTransformBlock, NetOutputRange& outputRangeBlock)
    : inputTransform (&inputTransformBlock),
      outputRange (&outputRangeBlock),
      hiddenWeights (R::outputCount, HiddenWeights::Zero()),
      outputWeights (R::outputCount, OutputWeights::Zero()),
      hiddenBias (R::outputCount, HiddenBias::Zero()),
      outputBias (R::outputCount, OutputBias::Zero())
{
}

bool NetWeightSet::parse (const char* record)
{
    netWeightRecord r;

    if (! decodeNetWeightRecord (record, r))
        return false;

    NetInputTransform& in = *inputTransform;
    in.inputCount = R::inputCount;
    in.componentCount = R::componentCount;
    in.inputMean = Eigen::Vector2d (r.inputMean[0], r.inputMean[1]);
    in.whitening << r.whitening[0], r.whitening[1],
                    r.whitening[2], r.whitening[3];
    in.inputMin = Eigen::Vector2d (r.inputMin[0], r.inputMin[1]);
    in.inputMax = Eigen::Vector2d (r.inputMax[0], r.inputMax[1]);
    in.stateCount = R::stateCount;
    in.defaultState.resize (R::stateCount);
    for (std::uint32_t k = 0; k < R::stateCount; ++k)
        in.defaultState (k) = r.defaultState[k];

    NetOutputRange& range = *outputRange;
    range.outputCount = R::outputCount;
    range.outputMin = Eigen::Vector2d (r.outputMin[0], r.outputMin[1]);
    range.outputMax = Eigen::Vector2d (r.outputMax[0], r.outputMax[1]);

    for (std::size_t o = 0; o < R::outputCount; ++o)
    {
        const auto& block = r.outputBlocks[o];
        // Column by column: component j to hidden unit i is value i + 4 j.
        hiddenWeights[o] = Eigen::Map<const HiddenWeights> (block.hiddenWeights.data());
        outputWeights[o] = Eigen::Map<const OutputWeights> (block.outputWeights.data());
        hiddenBias[o] = Eigen::Map<const HiddenBias> (block.hiddenBias.data());
        outputBias[o] (0, 0) = block.outputBias;
    }

    return true;
}

ParsedNetWeights::ParsedNetWeights (const ParsedNetWeights& other)
    : inputTransform (other.inputTransform),
      outputRange (other.outputRange),
      weightSet (other.weightSet)
{
    weightSet.inputTransform = &inputTransform;
    weightSet.outputRange = &outputRange;
}

ParsedNetWeights& ParsedNetWeights::operator= (const ParsedNetWeights& other)
{
    inputTransform = other.inputTransform;
    outputRange = other.outputRange;
    weightSet.hiddenWeights = other.weightSet.hiddenWeights;
    weightSet.outputWeights = other.weightSet.outputWeights;
    weightSet.hiddenBias = other.weightSet.hiddenBias;
    weightSet.outputBias = other.weightSet.outputBias;
    return *this;
}
} // namespace ferrowind
