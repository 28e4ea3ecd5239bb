// Remote procedure call runtime: the parts the product uses.
// Implemented in the modules of the headers it includes.
#pragma once
#include "minwindef.h"
#include "rpcdce.h"
