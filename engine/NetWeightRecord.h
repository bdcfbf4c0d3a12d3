#pragma once

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrowind
{
// The contents of one weight record of the input stage's port network, every field of the packed
// little-endian byte layout (counts u32, values f64, no padding):
//
//   offset  field                        offset  field
//        0  inputCount (2)                  152  stateCount (2)
//        4  componentCount (2)              156  defaultState[2]
//        8  componentScale[2]               172  outputCount (2)
//       24  inputMean[2]                    176  outputReserved[2]
//       40  whitening[4]    (row by row)    192  outputMin[2]
//       72  unwhitening[4]  (row by row)    208  outputMax[2]
//      104  inputMin[2]                     224  defaultCurrent[2]
//      120  inputMax[2]                     240  output block 0 (152 bytes)
//      136  defaultPort[2]                  392  output block 1 (152 bytes)
//
// An output block is four count-prefixed arrays: 8 hiddenWeights (a 4 x 2 matrix column by
// column: component j to hidden unit i is value i + 4 j), 4 outputWeights, 4 hiddenBias and
// 1 outputBias. The counts are those of the fixed shapes below; they are not stored here.
//
// What a record means, for p clamped to [inputMin, inputMax]:
//   z = whitening (p - inputMean);   h = softsign (hiddenWeights z + hiddenBias)
//   o_k = clamp (outputWeights_k h + outputBias_k, -1, 1)
//   i_k = outputMin_k + (o_k + 1) (outputMax_k - outputMin_k) / 2
struct netWeightRecord
{
    static constexpr std::uint32_t inputCount = 2;
    static constexpr std::uint32_t componentCount = 2;
    static constexpr std::uint32_t stateCount = 2;
    static constexpr std::uint32_t outputCount = 2;
    static constexpr std::uint32_t hiddenCount = 4;
    static constexpr std::size_t sizeInBytes = 544;

    struct OutputBlock
    {
        std::array<double, hiddenCount * componentCount> hiddenWeights {};
        std::array<double, hiddenCount> outputWeights {};
        std::array<double, hiddenCount> hiddenBias {};
        double outputBias = 0.0;
    };

    std::array<double, componentCount> componentScale {};
    std::array<double, inputCount> inputMean {};
    std::array<double, componentCount * inputCount> whitening {};
    std::array<double, componentCount * inputCount> unwhitening {};
    std::array<double, inputCount> inputMin {};
    std::array<double, inputCount> inputMax {};
    std::array<double, inputCount> defaultPort {};
    std::array<double, stateCount> defaultState {};
    std::array<double, outputCount> outputReserved {};
    std::array<double, outputCount> outputMin {};
    std::array<double, outputCount> outputMax {};
    std::array<double, outputCount> defaultCurrent {};
    std::array<OutputBlock, outputCount> outputBlocks {};
};

// Reads a record from its bytes, which need no alignment. Every count is checked against the
// fixed shapes before it decides where the next array lies, so a record with other counts is
// refused (false, `out` untouched) without reading past the 544 bytes a valid record has.
bool decodeNetWeightRecord (const char* bytes, netWeightRecord& out);

// The 544 bytes of a record, counts included.
std::array<unsigned char, netWeightRecord::sizeInBytes> encodeNetWeightRecord (const netWeightRecord& record);

// The input-transform block of the input stage's parsed record copy.
struct NetInputTransform
{
    std::uint32_t inputCount = netWeightRecord::inputCount;
    std::uint32_t componentCount = netWeightRecord::componentCount;
    Eigen::Vector2d inputMean = Eigen::Vector2d::Zero();
    Eigen::Matrix2d whitening = Eigen::Matrix2d::Zero(); // row r: record values 2r, 2r + 1
    Eigen::Vector2d inputMin = Eigen::Vector2d::Zero();
    Eigen::Vector2d inputMax = Eigen::Vector2d::Zero();
    std::uint32_t stateCount = netWeightRecord::stateCount;
    Eigen::VectorXd defaultState = Eigen::VectorXd::Zero (netWeightRecord::stateCount);
};

// The output-range block of the input stage's parsed record copy.
struct NetOutputRange
{
    std::uint32_t outputCount = netWeightRecord::outputCount;
    Eigen::Vector2d outputMin = Eigen::Vector2d::Zero();
    Eigen::Vector2d outputMax = Eigen::Vector2d::Zero();
};

// The input stage's parsed copy of the last record loaded. It refers to, and does not own, the
// stage's two blocks; the per-output lists have the fixed shapes from construction on.
class NetWeightSet
{
public:
    using HiddenWeights = Eigen::Matrix<double, 4, 2>;
    using OutputWeights = Eigen::Matrix<double, 1, 4>;
    using HiddenBias = Eigen::Vector4d;
    using OutputBias = Eigen::Matrix<double, 1, 1>;

    NetWeightSet (NetInputTransform& inputTransformBlock, NetOutputRange& outputRangeBlock);

    // Parses a record in record order into the two blocks and the lists. False when its counts
    // differ from the fixed shapes; nothing is changed then.
    bool parse (const char* record);

    NetInputTransform* inputTransform;
    NetOutputRange* outputRange;
    std::vector<HiddenWeights> hiddenWeights;
    std::vector<OutputWeights> outputWeights;
    std::vector<HiddenBias> hiddenBias;
    std::vector<OutputBias> outputBias;
};

// The two blocks and the set that refers to them, kept together so that a copy refers to its own
// blocks.
struct ParsedNetWeights
{
    ParsedNetWeights() = default;
    ParsedNetWeights (const ParsedNetWeights& other);
    ParsedNetWeights& operator= (const ParsedNetWeights& other);

    NetInputTransform inputTransform;
    NetOutputRange outputRange;
    NetWeightSet weightSet { inputTransform, outputRange };
};
} // namespace ferrowind
