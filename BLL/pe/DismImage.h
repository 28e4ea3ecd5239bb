// The system's dism.exe as a child: mount a PE image into a folder and unmount it again, its
// progress bars turned into percentages. Paths are narrow text in the ANSI code page.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// The tool's exit code (0 success; also the thread's last error). A command line of more than
// 511 characters starts nothing and gives 206; a child that cannot be started gives the start's
// error. No dism.exe under the Windows folder throws std::runtime_error "找不到Dism.exe". A dism
// silent and running for ten minutes of the clock is ended: ERROR_TIMEOUT.
// The callable, when set, gets each percentage and 100 at the end.
uint32_t DismMountImage(const std::string& imagePath, int32_t index, const std::string& mountDir,
                        const std::function<void(int)>& progress);
// Commit writes the folder's changes back into the image; else "/discard". The tool's first run
// of its bar up to 100 (the scan) is not passed on; the second one is.
uint32_t DismUnmountImage(const std::string& mountDir, bool commit, const std::function<void(int)>& progress);

// The percentage in one read of dism's output: the number in the five characters before the
// first "%" ("=" first: the four after it), or -1 when there is none.
int ParseDismPercent(const std::string& output);
