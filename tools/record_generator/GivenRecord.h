#pragma once

#include <engine/NetWeightRecord.h>

namespace ferrowind::recordgen
{
// The 88200 Hz record (base rate 44100, ratio 2): the reference network every other record is
// derived from. The values are kept exactly as given, in decimal; the compiler's correctly
// rounded conversion gives the same doubles as strtod.
inline netWeightRecord givenRecord()
{
    netWeightRecord r;
    r.componentScale = { 0.012724048791064611, 0.6887676629365727 };
    r.inputMean = { 1.8696673429511887, 5.64784026379396 };
    r.whitening = { -55.58094958942933, -55.56398305879361, 1.0264692573569378, -1.0267826910084301 };
    r.unwhitening = { -0.008998634532161074, 0.48695793284770905, -0.008995887626798763, -0.48710662605203214 };
    r.inputMin = { 0.19018290795133042, -0.4463471965526322 };
    r.inputMax = { 8.019887484506512, 7.476643216957757 };
    r.defaultPort = { 1.8755881811168373, 5.645403703669475 };
    r.defaultState = { 0.012003923098951638, -0.5219419638590281 };
    r.outputReserved = { 0.0, 0.0 };
    r.outputMin = { -1.1875503841922849e-11, 1.1252984599949281e-11 };
    r.outputMax = { 4.6231980057717895e-05, 0.0014771050175582485 };
    r.defaultCurrent = { 2.2513797296795197e-06, 0.000293680537799523 };

    for (auto& block : r.outputBlocks)
    {
        block.hiddenWeights = { -0.008707171376511244, 0.0011060596456731527, 0.0019169070882227516,
                                0.0008168762566870087, 0.4707535672340729,    -0.04800519596419336,
                                -0.09638334372164602,  -0.054768806655913486 };
        block.hiddenBias = { 0.9760465234579744, 0.08845465661640321, -0.04197487309111966, 0.3887684613731642 };
    }

    r.outputBlocks[0].outputWeights = { 0.014636137753255032, -0.23060340102574686, -0.08699943233348785,
                                        -0.44309353072934604 };
    r.outputBlocks[0].outputBias = -0.770938163029158;
    r.outputBlocks[1].outputWeights = { 0.05840979488268088, -0.8266305825746186, -0.37726154631160513,
                                        -1.9174505904064758 };
    r.outputBlocks[1].outputBias = -0.04379250095700023;
    return r;
}

// The rate of the given record, and the operating-point state at the highest model rate, which
// together bound the records' defaultState per hertz.
inline constexpr double givenModelRate = 88200.0;
inline constexpr double highestModelRate = 384000.0;
inline constexpr double defaultStateAtHighestRate[2] = { 0.052255, -2.27147 };
} // namespace ferrowind::recordgen
