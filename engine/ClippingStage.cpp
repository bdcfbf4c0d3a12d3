/*
 * Emits the single instantiation behind ClippingStage; its arguments must match the header's
 * extern declaration.
 */
#include "ClippingStage.h"

namespace ferrowind
{
template class Model_ts808_body2<DualDiode_ext<2, 3>, ModelTraits<65, 1, 0, 1>, SolverTraitsN<5, 1, 1, 1, 1, 14, double>>;
} // namespace ferrowind
