// Device changes for the process's windows: disks coming and going, drive letters changing.
#pragma once
#include <windows.h>

#include <functional>

namespace qx::win {

// Lock() not held: watches the current machine's disks/disks.json (inotify on the layer's reactor)
// from the process's first top-level window on; a window made on another machine moves the watch.
void WatchDevices();

// Called on the watch's own thread after the WM_DEVICECHANGE sends, once per removable disk that
// came (true) or went (false).
void OnRemovableMedia(std::function<void(bool arrived)> listener);

}  // namespace qx::win
