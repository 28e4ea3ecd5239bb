// Handles on the machine's USB hubs: the connection records of their ports.
#pragma once
#include <windows.h>

#include <optional>
#include <string_view>

namespace qx::usbhub {

// Opens a hub by its interface path; nullopt for a path that names no hub interface.
std::optional<uint32_t> Open(std::wstring_view path, HANDLE* out);

// Answers a control code on a hub handle; nullopt when the handle is no hub.
std::optional<BOOL> Control(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD done);

}  // namespace qx::usbhub
