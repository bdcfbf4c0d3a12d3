/*
 * Gives the header's extern template and out-of-line destructor their one definition.
 */
#include "ModelHolder.h"

namespace ferrowind
{
ModelHolderBase::~ModelHolderBase() = default;

template class BasicModelHolder<EngineStages>;
} // namespace ferrowind
