#include "InputStage.h"

#include <cstdio>

namespace ferrowind
{
namespace detail
{
void writeMissingNetWeightsLine()
{
    std::fputs ("MODEL NOT FOUNDED IN HASH (Extreme)\n", stdout);
    std::fflush (stdout);
}
} // namespace detail

// Compiled once here, under the engine's warnings.
template class Model_ts808_in<TransistorNPN_tsc, ModelTraits<33, 1, 2, 3>, SolverTraitsN<2, 3, 2, 2, 1, 11, double>>;
template class NNetModelExtreme<Model_ts808_in<TransistorNPN_tsc, ModelTraits<33, 1, 2, 3>, SolverTraitsN<2, 3, 2, 2, 1, 11, double>>, 2, 4>;
} // namespace ferrowind
