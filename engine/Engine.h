#pragma once

// Every public type of the circuit model engine.
#include "ClippingStage.h"
#include "Discretise.h"
#include "DualDiode.h"
#include "GainRamp.h"
#include "InputStage.h"
#include "ModelChain.h"
#include "ModelHolder.h"
#include "NamedResources.h"
#include "NetWeightRecord.h"
#include "NodePairList.h"
#include "Polyphase.h"
#include "SolverTraits.h"
