// Placeholder until the build's steps land: the build ends at once.
#include "UDiskRenewBuild.h"

int32_t RunUDiskBuild(UDiskBuildRun&) { return 0; }
