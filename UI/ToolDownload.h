// One toolbox file from its address into a folder, with progress every 100 ms or more.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// (percent, bytes in the last whole second) -> go on.
using ToolProgressCallback = std::function<bool(int32_t percent, int32_t speed)>;

// Blocking. A size probe first: a file that already has the size a 200 reply announces is kept.
// Otherwise the body of a 200 goes to "NAME.part" and becomes NAME only when exactly the announced
// size (> 0) arrived; any other end leaves neither. Calls for one path run one after the other.
// Answers the folder joined with the name, whatever happened.
std::wstring DownloadToolFile(const std::wstring& folder, const std::wstring& name, const std::string& url,
                              const ToolProgressCallback& progress);
// WinVerifyTrust's answer for the file (generic verify, no UI): 0 when its signature holds.
LONG VerifyToolSignature(const std::wstring& path);
