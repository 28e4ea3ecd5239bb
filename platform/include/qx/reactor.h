// The layer's one epoll thread: it reaps children through their pidfds and runs the
// overlapped reads and writes of pipe handles.
#pragma once
#include <cstdint>
#include <functional>

namespace qx::reactor {

using Callback = std::function<void(uint32_t events)>;

// Watches fd for the epoll events (one-shot: after each call the fd is disarmed until Arm).
// The callback runs on the epoll thread and may call Arm and Remove itself; whatever it
// captures lives until Remove. Answers the registration id.
uint64_t Add(int fd, uint32_t events, Callback callback);
// Re-arms a registration with the given events (0 leaves it disarmed).
void Arm(uint64_t id, int fd, uint32_t events);
// Stops watching; call before the fd is closed. A callback already running may still finish,
// so its owner checks its own closed state under its own lock.
void Remove(uint64_t id, int fd);

}  // namespace qx::reactor
