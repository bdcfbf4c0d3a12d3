#include "engine/ModelChain.h"

#include <gtest/gtest.h>

#include <memory>

namespace ferrowind
{
namespace
{
// Two stages that do not commute and keep state, so the order and the kept state both show.
struct RunningSum
{
    explicit RunningSum (double rate) : modelRate (rate) {}
    double tick (double x)
    {
        ++calls;
        sum += x;
        return sum;
    }

    double modelRate;
    double sum = 0.0;
    int calls = 0;
};

struct AddOneThenDouble
{
    explicit AddOneThenDouble (double rate) : modelRate (rate) {}
    double tick (double x)
    {
        ++calls;
        return 2.0 * (x + 1.0);
    }

    double modelRate;
    int calls = 0;
};

using Channel = ProcessorST<RunningSum, AddOneThenDouble>;

TEST (ModelChainTest, StartsOnTheBypassSectionWithBothStagesBuiltForTheRate)
{
    auto channel = std::make_unique<Channel> (96000.0);

    EXPECT_FALSE (channel->processingChainSelected());
    EXPECT_EQ (*channel->currentBlock, Channel::bypassBlockId);
    EXPECT_EQ (channel->blocks.processingChain.blockId, Channel::chainBlockId);
    EXPECT_EQ (channel->inputStage().modelRate, 96000.0);
    EXPECT_EQ (channel->clippingStage().modelRate, 96000.0);
    EXPECT_EQ (channel->tick (0.3), 0.3);
    EXPECT_EQ (channel->inputStage().calls, 0);
}

// The chain runs the input stage, then the clipping stage on its output; switching blocks keeps
// both blocks' states and resets nothing.
TEST (ModelChainTest, ChainRunsBothStagesInOrderAndSwitchingKeepsTheirState)
{
    auto channel = std::make_unique<Channel> (88200.0);
    channel->selectProcessingChain (true);
    EXPECT_EQ (channel->currentBlock, &channel->blocks.processingChain.blockId);

    EXPECT_EQ (channel->tick (1.0), 4.0); // sum 1, then 2 (1 + 1)
    EXPECT_EQ (channel->tick (2.0), 8.0); // sum 3

    channel->selectProcessingChain (false);
    EXPECT_EQ (channel->tick (5.0), 5.0);
    EXPECT_EQ (channel->inputStage().sum, 3.0);

    channel->selectProcessingChain (true);
    EXPECT_EQ (channel->tick (1.0), 10.0); // sum 4: the state survived the bypass
    EXPECT_EQ (channel->inputStage().calls, 3);
    EXPECT_EQ (channel->clippingStage().calls, 3);
}

// The oversampled ticks clock the selected block F times per host sample, whichever it is.
TEST (ModelChainTest, OversampledTicksRunTheSelectedBlockFactorTimes)
{
    auto channel = std::make_unique<Channel> (176400.0);
    channel->selectProcessingChain (true);

    for (int n = 0; n < 10; ++n)
        channel->tickOversampled2x (0.1);

    EXPECT_EQ (channel->inputStage().calls, 20);

    for (int n = 0; n < 10; ++n)
        channel->tickOversampled4x (0.1);

    EXPECT_EQ (channel->inputStage().calls, 60);
    EXPECT_EQ (channel->clippingStage().calls, 60);

    channel->selectProcessingChain (false);
    channel->tickOversampled4x (0.1);
    EXPECT_EQ (channel->inputStage().calls, 60);
}
} // namespace
} // namespace ferrowind
