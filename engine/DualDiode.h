#pragma once

#include <cmath>

namespace ferrowind
{
// Current and small-signal conductance of a device at one port voltage.
struct DiodeResponse
{
    double current;     // amperes
    double conductance; // siemens, di/dv
};

// Antiparallel pair of exponential (Shockley) diodes across one port:
//
//   i(v) = Is1 E(k1 v) - Is2 E(k2 v)          g(v) = Is1 k1 E(k1 v) - Is2 k2 E(k2 v)
//
// with k1 > 0 for the diode conducting at positive v and k2 < 0 for the other one. E is the
// exponential continued along its tangent above 40 (so every finite voltage gives a finite
// current) and cut to 0 below -10 (the diode's term is then negligible). The conductance uses the
// continued value rather than the slope of the continuation; both terms stay non-negative, which
// keeps a Newton step on this device well defined. The template arguments tag the instance and
// change nothing.
template <unsigned, unsigned>
struct DualDiode_ext
{
    double satCurrent1 = 4e-10;              // amperes
    double expCoeff1 = 13.365410318096766;   // per volt
    double satCurrent2 = 4e-10;              // amperes
    double expCoeff2 = -14.355440712029859;  // per volt

    //          e^t               -10 <= t <= 40
    //   E(t) = (t - 39) e^40     t > 40
    //          0                 t < -10 or t not a number
    static double continuedExp (double t) noexcept
    {
        constexpr double e40 = 2.3538526683702e17; // e^40, correctly rounded

        if (t > 40.0)
            return (t - 39.0) * e40;

        if (t >= -10.0)
            return std::exp (t);

        return 0.0;
    }

    DiodeResponse evaluate (double v) const noexcept
    {
        const double e1 = continuedExp (expCoeff1 * v);
        const double e2 = continuedExp (expCoeff2 * v);
        return { satCurrent1 * e1 - satCurrent2 * e2,
                 satCurrent1 * expCoeff1 * e1 - satCurrent2 * expCoeff2 * e2 };
    }
};
} // namespace ferrowind
