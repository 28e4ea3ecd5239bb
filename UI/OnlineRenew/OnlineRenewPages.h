// The page handlers of the online reinstall, for the container and its tab host.
#pragma once
#include "OnlineRenewDashboardHandler.h"
#include "OnlineRenewDownloadHandler.h"
#include "OnlineRenewEnvTestHandler.h"
#include "OnlineRenewErrorHandler.h"
#include "OnlineRenewSelectWorkHandler.h"
#include "OnlineRenewStartRenewHandler.h"
