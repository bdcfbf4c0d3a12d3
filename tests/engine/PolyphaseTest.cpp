#include "engine/ModelChain.h"
#include "engine/Polyphase.h"

#include "support/EngineFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace ferrowind
{
namespace
{
using ferrowind::testing::BypassedChannel;

template <unsigned factor>
double tapSum()
{
    double sum = 0.0;

    for (float h : oversamplingFilterTaps<factor>())
        sum += h;

    return sum;
}

template <unsigned factor>
void expectSymmetric()
{
    const auto& h = oversamplingFilterTaps<factor>();

    for (size_t i = 0; i < h.size(); ++i)
        EXPECT_EQ (h[i], h[h.size() - 1 - i]) << "tap " << i;
}

TEST (PolyphaseTest, PrototypesAreSymmetricWithTheirDcGains)
{
    expectSymmetric<2>();
    expectSymmetric<4>();
    EXPECT_NEAR (tapSum<2>(), 1.0005757, 5e-8);
    EXPECT_NEAR (tapSum<4>(), 1.0, 1e-6);
    EXPECT_EQ (oversamplingFilterTaps<2>()[15], 0.370763f);
    EXPECT_EQ (oversamplingFilterTaps<2>()[0], -0.00032448888f);
}

TEST (PolyphaseTest, BesselSeriesMatchesKnownValues)
{
    EXPECT_DOUBLE_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (1.0), 1.2660658777520082, 1e-15);
    EXPECT_NEAR (besselI0 (4.0), 11.301921952136330, 1e-13);
    EXPECT_NEAR (besselI0 (10.0), 2815.7166284662544, 1e-9);
}

// The resampler pair against the direct forms it folds into its tables, with a model in
// between that has memory and is nonlinear, so that any mis-paired output shows:
//   v[F n + k] = F sum_a x[n - a] h[F a + k]
//   out[n] = sum_{i=0..T-F} h[i] y[F n - i] + sum_{r=1..F-1} h[T - r] y[F n + r]
template <unsigned factor>
void expectDirectForms()
{
    constexpr int T = 16 * factor;
    const auto& h = oversamplingFilterTaps<factor>();
    const int hostSamples = 150;

    std::mt19937 random (7);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> x (hostSamples);

    for (double& value : x)
        value = uniform (random);

    PolyphaseUpsampler<factor> up;
    PolyphaseDownsampler<factor> down;
    std::vector<double> v, y, out;
    double memory = 0.0;

    for (int n = 0; n < hostSamples; ++n)
    {
        up.push (x[(size_t) n]);

        for (unsigned k = 0; k < factor; ++k)
        {
            v.push_back (up.next());
            memory = 0.6 * memory + v.back() * v.back();
            y.push_back (v.back() + 0.25 * memory);
            down.push (y.back());
        }

        out.push_back (down.next());
    }

    auto xAt = [&] (int n) { return n < 0 ? 0.0 : x[(size_t) n]; };
    auto yAt = [&] (int m) { return m < 0 ? 0.0 : y[(size_t) m]; };

    for (int n = 0; n < hostSamples; ++n)
    {
        for (int k = 0; k < (int) factor; ++k)
        {
            double expected = 0.0;

            for (int a = 0; a < 16; ++a)
                expected += factor * xAt (n - a) * h[(size_t) (factor * a + k)];

            ASSERT_NEAR (v[(size_t) (factor * n + k)], expected, 1e-13) << "n " << n << " k " << k;
        }

        double expected = 0.0;

        for (int i = 0; i <= T - (int) factor; ++i)
            expected += h[(size_t) i] * yAt ((int) factor * n - i);

        for (int r = 1; r < (int) factor; ++r)
            expected += h[(size_t) (T - r)] * yAt ((int) factor * n + r);

        ASSERT_NEAR (out[(size_t) n], expected, 1e-13) << "n " << n;
    }

    // The indices only ever advance, in step with each other.
    EXPECT_EQ (up.writeIndex, (15 + hostSamples) % 16);
    EXPECT_EQ (up.phase, (T - 1 + (int) factor * hostSamples) % T);
    EXPECT_EQ (down.writeIndex, (T - 1 + (int) factor * hostSamples) % T);
    EXPECT_EQ (down.phase, (15 + hostSamples) % 16);
}

TEST (PolyphaseTest, TwoTimesPairComputesItsDirectForms) { expectDirectForms<2>(); }
TEST (PolyphaseTest, FourTimesPairComputesItsDirectForms) { expectDirectForms<4>(); }

using OversampledTick = double (BypassedChannel::*) (double);

struct BypassCase
{
    const char* name;
    OversampledTick tick;
    double dcGain;                     // (sum h)^2, to the digits printed
    double dcGainTolerance;            // half a unit of the last digit printed
    int firstPeak, secondPeak;         // host samples after the impulse
    double firstValue, secondValue;
};

const BypassCase bypassCases[] = {
    { "2x", &BypassedChannel::tickOversampled2x, 1.0011517, 5e-8, 15, 16, 0.61431, 0.61431 },
    { "4x", &BypassedChannel::tickOversampled4x, 1.0000000154, 5e-11, 16, 15, 0.75995, 0.39207 },
};

TEST (PolyphaseTest, BypassedChannelSettlesToTheSquaredDcGain)
{
    for (const auto& c : bypassCases)
    {
        auto channel = std::make_unique<BypassedChannel> (176400.0);
        const double level = 0.8;
        std::vector<double> y;

        for (int n = 0; n < 200; ++n)
            y.push_back (((*channel).*c.tick) (level));

        const double settled = y.back();
        EXPECT_NEAR (settled / level, c.dcGain, c.dcGainTolerance) << c.name;

        // From the 31st host sample on, both filters see nothing but the constant.
        for (int n = 30; n < 200; ++n)
            ASSERT_NEAR (y[(size_t) n], settled, 1e-15) << c.name << " host sample " << n;

        EXPECT_GT (std::abs (y[29] - settled), 1e-12) << c.name << " settles a sample early";
    }
}

TEST (PolyphaseTest, BypassedChannelImpulsePeaksAboutSixteenSamplesLate)
{
    for (const auto& c : bypassCases)
    {
        auto channel = std::make_unique<BypassedChannel> (176400.0);
        std::vector<double> response;

        for (int n = 0; n < 64; ++n)
            response.push_back (((*channel).*c.tick) (n == 0 ? 1.0 : 0.0));

        std::vector<int> order (response.size());

        for (size_t i = 0; i < order.size(); ++i)
            order[i] = (int) i;

        std::sort (order.begin(), order.end(), [&] (int a, int b) { return response[(size_t) a] > response[(size_t) b]; });

        EXPECT_EQ (std::set<int> ({ order[0], order[1] }), std::set<int> ({ c.firstPeak, c.secondPeak })) << c.name;
        EXPECT_NEAR (response[(size_t) c.firstPeak], c.firstValue, 5e-6) << c.name;
        EXPECT_NEAR (response[(size_t) c.secondPeak], c.secondValue, 5e-6) << c.name;

        // Nothing is left once the impulse has passed both filters.
        EXPECT_EQ (response[40], 0.0) << c.name;
    }
}

// A reset clears the buffers but not the indices; what follows matches a fresh channel fed the
// same samples, up to the rounding of sums taken in another rotation.
TEST (PolyphaseTest, ClearedResamplersBehaveLikeNewOnes)
{
    for (const auto& c : bypassCases)
    {
        auto used = std::make_unique<BypassedChannel> (176400.0);
        auto fresh = std::make_unique<BypassedChannel> (176400.0);
        std::mt19937 random (3);
        std::uniform_real_distribution<double> uniform (-1.0, 1.0);

        for (int n = 0; n < 37; ++n)
            ((*used).*c.tick) (uniform (random));

        const auto upPhase = used->upsampler4x.phase;
        const auto downIndex = used->downsampler2x.writeIndex;
        used->clearResamplers();
        EXPECT_EQ (used->upsampler4x.phase, upPhase);
        EXPECT_EQ (used->downsampler2x.writeIndex, downIndex);

        for (int n = 0; n < 80; ++n)
        {
            const double x = uniform (random);
            ASSERT_NEAR (((*used).*c.tick) (x), ((*fresh).*c.tick) (x), 1e-14) << c.name << " sample " << n;
        }
    }
}

// A non-finite sample poisons 16 host samples and no more, once it has left the history.
TEST (PolyphaseTest, NonFiniteInputLeavesAfterSixteenHostSamples)
{
    for (const auto& c : bypassCases)
    {
        auto channel = std::make_unique<BypassedChannel> (176400.0);
        int nonFinite = 0;
        double last = 0.0;

        for (int n = 0; n < 100; ++n)
        {
            last = ((*channel).*c.tick) (n == 5 ? std::nan ("") : 0.5);
            nonFinite += std::isfinite (last) ? 0 : 1;
        }

        EXPECT_GT (nonFinite, 0) << c.name;
        EXPECT_LE (nonFinite, 32) << c.name;
        EXPECT_NEAR (last, 0.5 * c.dcGain, 0.5 * c.dcGainTolerance) << c.name;
    }
}
} // namespace
} // namespace ferrowind
