// Remote procedure call runtime: the parts the product uses.
#pragma once
#include "minwindef.h"
#include "rpcdce.h"
