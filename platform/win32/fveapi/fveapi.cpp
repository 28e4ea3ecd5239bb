// fveapi.dll: the BitLocker status of a volume, as the encryption signature in its first
// sector tells it. A module of its own so that a machine can lack it or hide its export.
#include <windows.h>

#include <cstring>
#include <vector>

namespace {

// Whole sectors on 512- and 4,096-byte disks alike.
constexpr DWORD kFirstSector = 4096;
constexpr size_t kEncryptedAt = 8;  // the 16-bit state in the caller's status block
const char kSignature[] = "-FVE-FS-";

// 0 and whether the volume's first sector holds the signature, or the Windows error.
DWORD Encrypted(const wchar_t* path, bool* encrypted) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  std::vector<char> sector(kFirstSector);
  DWORD n = 0;
  BOOL ok = ReadFile(h, sector.data(), kFirstSector, &n, nullptr);
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (error) return error;
  *encrypted = n >= 11 && std::memcmp(&sector[3], kSignature, 8) == 0;
  return 0;
}

}  // namespace

extern "C" {

// Linux: reads the volume's first sector through the layer; the block's word at byte 8 is 1 when
// it holds "-FVE-FS-" at byte 3, else 0. An unknown volume gives HRESULT_FROM_WIN32 of the open's error.
__attribute__((visibility("default"))) HRESULT FveGetStatusW(const wchar_t* VolumePath, void* Status) {
  if (!VolumePath || !Status) return E_INVALIDARG;
  bool encrypted = false;
  if (DWORD e = Encrypted(VolumePath, &encrypted)) return HRESULT_FROM_WIN32(e);
  const WORD state = encrypted ? 1 : 0;
  std::memcpy(static_cast<BYTE*>(Status) + kEncryptedAt, &state, sizeof state);
  return S_OK;
}

}  // extern "C"
