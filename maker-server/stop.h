// The server's stop request, seen by every wait so that SIGTERM never waits for a fault's pause.
#pragma once
#include <chrono>

namespace maker {

void RequestStop();
bool StopRequested();
// Waits until `deadline` or a stop request; false when stopped.
bool WaitUntil(std::chrono::steady_clock::time_point deadline);
// Shuts down every socket the process holds but its standard streams, once the listening one is
// closed: a worker waiting for a silent client's next bytes ends now, not at its read time-out.
void EndConnections();

}  // namespace maker
