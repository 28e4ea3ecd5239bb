// Placeholder until the PE step lands: it ends the build.
#include "UDiskRenewBuild.h"

bool RunUDiskPeStep(UDiskBuildRun&) { return false; }
