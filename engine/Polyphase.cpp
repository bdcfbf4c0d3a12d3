#include "Polyphase.h"

#include <cmath>

namespace ferrowind
{
namespace
{
// The 2x prototype follows no closed rule: its first half as designed, mirrored.
constexpr float firstHalf2x[16] = {
    -0.00032448888f, -0.00059540203f, 0.00054770155f, 0.0031600806f,
    0.003150685f,    -0.003818592f,   -0.012281874f,  -0.0068119387f,
    0.017125072f,    0.033466768f,    0.00589994f,    -0.05684182f,
    -0.07919692f,    0.016293664f,    0.20975196f,    0.370763f,
};

std::array<float, 32> makeTaps2x()
{
    std::array<float, 32> h {};

    for (int i = 0; i < 16; ++i)
        h[(size_t) i] = h[(size_t) (31 - i)] = firstHalf2x[i];

    return h;
}

// Kaiser-windowed sinc, beta = 4, cut-off 19 kHz at 176.4 kHz, normalised to unit DC gain:
//   h[n] = s[n] w[n] / sum_k s[k] w[k]
std::array<float, 64> makeTaps4x()
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double centre = 31.5;
    constexpr double cutoff = 19000.0 / 176400.0;
    constexpr double beta = 4.0;

    double windowed[64];
    double sum = 0.0;
    const double i0Beta = besselI0 (beta);

    for (int n = 0; n < 64; ++n)
    {
        const double d = n - centre; // never 0: the centre falls between two taps
        const double s = std::sin (2.0 * pi * cutoff * d) / (pi * d);
        const double r = d / centre;
        const double w = besselI0 (beta * std::sqrt (1.0 - r * r)) / i0Beta;
        windowed[n] = s * w;
        sum += windowed[n];
    }

    std::array<float, 64> h {};

    for (int n = 0; n < 64; ++n)
        h[(size_t) n] = static_cast<float> (windowed[n] / sum);

    return h;
}
} // namespace

double besselI0 (double x)
{
    // term_k = ((x / 2)^k / k!)^2 = term_{k-1} (x / 2k)^2; the terms fall fast once k > x / 2.
    const double halfSquared = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;

    for (int k = 1; k < 500; ++k)
    {
        term *= halfSquared / (static_cast<double> (k) * k);
        sum += term;

        if (term < sum * 1e-17)
            break;
    }

    return sum;
}

template <>
const std::array<float, 32>& oversamplingFilterTaps<2>()
{
    static const std::array<float, 32> taps = makeTaps2x();
    return taps;
}

template <>
const std::array<float, 64>& oversamplingFilterTaps<4>()
{
    static const std::array<float, 64> taps = makeTaps4x();
    return taps;
}
} // namespace ferrowind
