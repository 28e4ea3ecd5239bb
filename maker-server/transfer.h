// Wraps every route: faults before and around the answer, and one log line per request.
#pragma once
#include <httplib.h>

#include "request_log.h"
#include "server.h"

namespace maker {

void InstallTransferLayer(httplib::Server& server, const ServerContext& context, RequestLog& log);

}  // namespace maker
