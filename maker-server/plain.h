// The plain-HTTP listener: the target of the program's network probe, nothing more.
#pragma once
#include <httplib.h>

#include "request_log.h"

namespace maker {

// GET / answers 200 "ok"; every other request 404. Each request is a line of `log`.
void RegisterPlain(httplib::Server& server, RequestLog& log);

}  // namespace maker
