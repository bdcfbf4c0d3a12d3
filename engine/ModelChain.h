#pragma once

#include "Polyphase.h"

#include <cstdint>

namespace ferrowind
{
// The byte every alternative block of a channel begins with. A channel's `currentBlock` points at
// it, and `blockTickTable` is indexed by it, so switching blocks is one pointer store and the
// per-sample dispatch needs no virtual call.
struct BlockHeader
{
    std::uint8_t blockId = 0;
};

// A per-sample tick: the block (the address of its blockId byte) and one input sample.
using BlockTick = double (*) (std::uint8_t* block, double x);

namespace detail
{
// The blockId byte is the first member of the standard-layout BlockHeader, so the two addresses
// are interconvertible, and BlockHeader is a base of every block.
template <typename Block>
Block& blockFromId (std::uint8_t* idByte) noexcept
{
    return static_cast<Block&> (*reinterpret_cast<BlockHeader*> (idByte));
}
} // namespace detail

// The block selected while the stomp is off: passes the signal through.
struct Model_bypass_section : BlockHeader
{
    static double tick (std::uint8_t*, double x) noexcept { return x; }
};

// Two stages in series, each keeping its own state: y = second.tick (first.tick (x)).
template <typename First, typename Second>
struct Chain : BlockHeader
{
    explicit Chain (double modelRate) : first (modelRate), second (modelRate) {}

    static double tick (std::uint8_t* block, double x)
    {
        auto& chain = detail::blockFromId<Chain> (block);
        return chain.second.tick (chain.first.tick (x));
    }

    First first;
    Second second;
};

// The two alternative blocks of a channel.
template <typename BypassBlock, typename ProcessingBlock>
struct Blocks
{
    explicit Blocks (double modelRate) : processingChain (modelRate) {}

    BypassBlock bypassSection;
    ProcessingBlock processingChain;
};

// One channel's model chain: the bypass section or the chain of input stage and clipping stage,
// run at the host rate (`tick`) or inside the 2x or 4x polyphase resamplers.
//
// Not copyable: `currentBlock` points into the object itself.
template <typename InputStageType, typename ClippingStageType>
class ProcessorST
{
public:
    using ProcessingChain = Chain<InputStageType, ClippingStageType>;

    static constexpr std::uint8_t bypassBlockId = 0;
    static constexpr std::uint8_t chainBlockId = 1;

    // Indexed by blockId; constant, so every channel of this type shares it.
    static constexpr BlockTick blockTickTable[2] = { &Model_bypass_section::tick, &ProcessingChain::tick };

    explicit ProcessorST (double modelRate) : blocks (modelRate)
    {
        blocks.bypassSection.blockId = bypassBlockId;
        blocks.processingChain.blockId = chainBlockId;
        currentBlock = &blocks.bypassSection.blockId;
    }

    ProcessorST (const ProcessorST&) = delete;
    ProcessorST& operator= (const ProcessorST&) = delete;

    // The selected block's tick at the rate the chain is clocked.
    double tick (double x) { return blockTickTable[*currentBlock] (currentBlock, x); }

    // One host sample through the 2x or 4x resampler pair, F block ticks in between.
    double tickOversampled2x (double x) { return tickOversampled (upsampler2x, downsampler2x, x); }
    double tickOversampled4x (double x) { return tickOversampled (upsampler4x, downsampler4x, x); }

    // Switching keeps both blocks' states.
    void selectProcessingChain (bool on) noexcept
    {
        currentBlock = on ? &blocks.processingChain.blockId : &blocks.bypassSection.blockId;
    }

    bool processingChainSelected() const noexcept { return currentBlock == &blocks.processingChain.blockId; }

    InputStageType& inputStage() noexcept { return blocks.processingChain.first; }
    const InputStageType& inputStage() const noexcept { return blocks.processingChain.first; }
    ClippingStageType& clippingStage() noexcept { return blocks.processingChain.second; }
    const ClippingStageType& clippingStage() const noexcept { return blocks.processingChain.second; }

    // Silence in every resampler buffer; indices and tables stay as they are.
    void clearResamplers() noexcept
    {
        upsampler2x.clear();
        upsampler4x.clear();
        downsampler2x.clear();
        downsampler4x.clear();
    }

    Blocks<Model_bypass_section, ProcessingChain> blocks;
    std::uint8_t* currentBlock;
    PolyphaseUpsampler<2> upsampler2x;
    PolyphaseUpsampler<4> upsampler4x;
    PolyphaseDownsampler<2> downsampler2x;
    PolyphaseDownsampler<4> downsampler4x;

private:
    template <unsigned factor>
    double tickOversampled (PolyphaseUpsampler<factor>& up, PolyphaseDownsampler<factor>& down, double x)
    {
        up.push (x);

        // The interpolated values depend on the history alone, so all F are taken before the
        // first block tick: the dot products then overlap instead of waiting on the calls.
        double interpolated[factor];

        for (unsigned k = 0; k < factor; ++k)
            interpolated[k] = up.next();

        double outputs[factor];

        for (unsigned k = 0; k < factor; ++k)
            outputs[k] = tick (interpolated[k]);

        down.pushStep (outputs);
        return down.next();
    }
};
} // namespace ferrowind
