// The page handlers of the online reinstall, for the container and its tab host.
#pragma once
#include "OnlineRenewDownloadHandler.h"
#include "OnlineRenewSelectWorkHandler.h"
#include "OnlineRenewStartRenewHandler.h"

#if __has_include("OnlineRenewEnvTestHandler.h")
#include "OnlineRenewEnvTestHandler.h"
#define QX_ONLINE_ENV_PAGE 1
#else
class OnlineRenewEnvTestHandler {};
#endif
#if __has_include("OnlineRenewErrorHandler.h")
#include "OnlineRenewErrorHandler.h"
#define QX_ONLINE_ERROR_PAGE 1
#else
class OnlineRenewErrorHandler {};
#endif
#if __has_include("OnlineRenewDashboardHandler.h")
#include "OnlineRenewDashboardHandler.h"
#define QX_ONLINE_DASHBOARD 1
#else
class OnlineRenewDashboardHandler {};
#endif
