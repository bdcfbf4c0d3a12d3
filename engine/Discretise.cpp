#include "Discretise.h"
