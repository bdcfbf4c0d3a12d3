#pragma once

#include <engine/NetWeightRecord.h>

#include <Eigen/Core>

#include <string>
#include <vector>

namespace ferrowind::recordgen
{
// How well a record's network reproduces its target function, errors as fractions of each
// current's full scale (outputMax - outputMin) over the sample points.
struct FitSummary
{
    double startRms[2] {};
    double rms[2] {};
    double maxError[2] {};
    double anchorError[2] {}; // at the operating point, relative to the current there
    int iterations = 0;
    int status = 0;
    std::size_t pointCount = 0;
};

struct GeneratedRecord
{
    netWeightRecord record;
    FitSummary fit;
};

// Points of the band the given record describes: a grid over +-4 standard deviations of its
// whitened coordinates, each with its normal density as weight, so that their weighted mean and
// covariance are (very nearly) the record's inputMean and whitening.
struct BandPoints
{
    std::vector<Eigen::Vector2d> points;
    std::vector<double> weights;
};

BandPoints bandPoints (const netWeightRecord& given);

// Port predictions p that the given record's stage (at its own rate) sees while it plays plucked
// phrases from a whisper to far beyond clipping, each clamped to the record's box as the network
// sees it.
std::vector<Eigen::Vector2d> operatingPoints (const netWeightRecord& given);

// The given network moved to another model rate. A physical port state (v, i) gives
// p = v - K i, and v and i do not depend on the rate while K does, so every point
// (p, i = net(p)) of the given network becomes (p + (K_given - K_rate) i, i). The normalisation
// (mean, PCA whitening) comes from the moved band points, the box, defaultPort and defaultCurrent
// are moved the same way, and the 2-4-2 softsign network is fitted to the moved band and played
// points by Levenberg-Marquardt, starting from the given network re-expressed in the new
// normalisation.
GeneratedRecord moveRecord (const netWeightRecord& given, const BandPoints& band,
                            const std::vector<Eigen::Vector2d>& played, double modelRate);

// One checked property of a record.
struct RecordCheck
{
    std::string name;
    bool passed;
    std::string detail;
};

// Every relation the records keep, and the steady state of the stage at the record's rate.
std::vector<RecordCheck> checkRecord (const netWeightRecord& record, double modelRate, const netWeightRecord& given);
} // namespace ferrowind::recordgen
