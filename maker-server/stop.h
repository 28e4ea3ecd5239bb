// The server's stop request, seen by every wait so that SIGTERM never waits for a fault's pause.
#pragma once
#include <chrono>

namespace maker {

void RequestStop();
bool StopRequested();
// Waits until `deadline` or a stop request; false when stopped.
bool WaitUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace maker
