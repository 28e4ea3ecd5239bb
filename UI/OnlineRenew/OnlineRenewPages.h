// The page handlers of the online reinstall, for the container and its tab host. The pages made
// on other branches are taken when their headers are present; until then their places stay empty.
#pragma once
#include "OnlineRenewDownloadHandler.h"
#include "OnlineRenewSelectWorkHandler.h"
#include "OnlineRenewStartRenewHandler.h"

#if __has_include("OnlineRenewEnvTestHandler.h")
#define QX_PAGE_HEADER_ "OnlineRenewEnvTestHandler.h"
#include QX_PAGE_HEADER_
#undef QX_PAGE_HEADER_
#define QX_ONLINE_ENV_PAGE 1
#else
class OnlineRenewEnvTestHandler {};
#endif
#if __has_include("OnlineRenewErrorHandler.h")
#define QX_PAGE_HEADER_ "OnlineRenewErrorHandler.h"
#include QX_PAGE_HEADER_
#undef QX_PAGE_HEADER_
#define QX_ONLINE_ERROR_PAGE 1
#else
class OnlineRenewErrorHandler {};
#endif
#if __has_include("OnlineRenewDashboardHandler.h")
#define QX_PAGE_HEADER_ "OnlineRenewDashboardHandler.h"
#include QX_PAGE_HEADER_
#undef QX_PAGE_HEADER_
#define QX_ONLINE_DASHBOARD 1
#else
class OnlineRenewDashboardHandler {};
#endif
