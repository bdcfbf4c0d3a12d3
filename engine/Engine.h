#pragma once

// Every public type of the circuit model engine.
#include "Discretise.h"
#include "NodePairList.h"
#include "SolverTraits.h"
