// Writes the six weight records of the input stage's port network, one per model rate.
//
//   ferrowind_record_generator <output folder>
//
// From the repository root, after building the target in a build folder <build>:
//   ninja -C <build> ferrowind_record_generator
//   <build>/tools/record_generator/ferrowind_record_generator resources/records
// then re-run cmake on <build>, so that the embedded resources pick up the new bytes. The tool
// runs in a few seconds; it is never run by the build.
//
// The 88200 Hz record (44100 x 2) is written from its reference decimal values. The five others
// carry the same network moved to their rate (see moveRecord): the port coefficient K of each
// rate comes from the engine's own stamping and discretisation. For every record the tool prints
// the fit error against the moved function and every relation the records keep; it writes the
// files only when every check passes, and exits with status 1 otherwise. The output is the same
// bytes on every run.

#include "GivenRecord.h"
#include "RecordFit.h"

#include <engine/NetWeightRecord.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace ferrowind;
using namespace ferrowind::recordgen;

struct RecordRate
{
    unsigned baseRate;
    unsigned ratio;
    double modelRate() const { return (double) baseRate * ratio; }
    std::string fileName() const { return "ts_808_b0.dat_" + std::to_string (baseRate) + "x" + std::to_string (ratio); }
};

constexpr RecordRate recordRates[] = { { 44100, 2 }, { 44100, 4 }, { 44100, 8 }, { 48000, 2 }, { 48000, 4 }, { 48000, 8 } };

// The fit goal: rms error of either current at most this fraction of its full scale.
constexpr double fitGoal = 3e-4;

bool printChecks (const std::vector<RecordCheck>& checks)
{
    bool allPassed = true;
    for (const auto& check : checks)
    {
        std::printf ("    %-4s %-56s %s\n", check.passed ? "ok" : "FAIL", check.name.c_str(), check.detail.c_str());
        allPassed = allPassed && check.passed;
    }
    return allPassed;
}

void printRecord (const netWeightRecord& r)
{
    std::printf ("    inputMean (%.6f, %.6f)  componentScale (%.6g, %.6g)\n", r.inputMean[0], r.inputMean[1],
                 r.componentScale[0], r.componentScale[1]);
    std::printf ("    inputMin (%.6f, %.6f)  inputMax (%.6f, %.6f)\n", r.inputMin[0], r.inputMin[1], r.inputMax[0],
                 r.inputMax[1]);
    std::printf ("    defaultPort (%.6f, %.6f)  defaultCurrent (%.6g, %.6g)\n", r.defaultPort[0], r.defaultPort[1],
                 r.defaultCurrent[0], r.defaultCurrent[1]);
}

bool writeRecord (const std::string& folder, const RecordRate& rate, const netWeightRecord& record)
{
    const auto bytes = encodeNetWeightRecord (record);
    const std::string path = folder + "/" + rate.fileName();
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());

    if (! file)
    {
        std::fprintf (stderr, "cannot write %s\n", path.c_str());
        return false;
    }

    std::printf ("wrote %s\n", path.c_str());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    const netWeightRecord given = givenRecord();
    const BandPoints band = bandPoints (given);
    const std::vector<Eigen::Vector2d> played = operatingPoints (given);
    std::vector<netWeightRecord> records;
    bool allPassed = true;

    std::printf ("%zu band points, %zu played points of the %.0f Hz stage\n", band.points.size(), played.size(),
                 givenModelRate);

    for (const RecordRate& rate : recordRates)
    {
        std::printf ("%s (%.0f Hz)\n", rate.fileName().c_str(), rate.modelRate());

        if (rate.modelRate() == givenModelRate)
        {
            // A re-fit at the given rate moves nothing; its error shows what the fit itself loses.
            const GeneratedRecord refit = moveRecord (given, band, played, givenModelRate);
            std::printf ("    given record, written from its decimal values (a re-fit at this rate reaches rms %.2e, %.2e)\n",
                         refit.fit.rms[0], refit.fit.rms[1]);
            records.push_back (given);
        }
        else
        {
            const GeneratedRecord generated = moveRecord (given, band, played, rate.modelRate());
            const FitSummary& fit = generated.fit;
            const bool fitMet = fit.rms[0] <= fitGoal && fit.rms[1] <= fitGoal;
            std::printf ("    fit: %zu points, %d iterations (status %d)\n", fit.pointCount, fit.iterations, fit.status);
            std::printf ("    %-4s rms error of the moved function (goal %.0e)       %.2e, %.2e of full scale"
                         " (from %.2e, %.2e); max %.2e, %.2e; at rest %.2e, %.2e\n",
                         fitMet ? "ok" : "FAIL", fitGoal, fit.rms[0], fit.rms[1], fit.startRms[0], fit.startRms[1],
                         fit.maxError[0], fit.maxError[1], fit.anchorError[0], fit.anchorError[1]);
            allPassed = allPassed && fitMet;
            records.push_back (generated.record);
        }

        printRecord (records.back());
        allPassed = printChecks (checkRecord (records.back(), rate.modelRate(), given)) && allPassed;
    }

    if (! allPassed)
    {
        std::fprintf (stderr, "some checks failed; nothing written\n");
        return 1;
    }

    for (size_t k = 0; k < records.size(); ++k)
        if (! writeRecord (argv[1], recordRates[k], records[k]))
            return 1;

    return 0;
}
