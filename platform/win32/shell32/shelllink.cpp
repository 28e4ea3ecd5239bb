// The shell link object: its fields in memory, saved as a shell link file (header, LinkInfo with
// the target's volume and local path, then the string data) through the file layer.
#include <objidl.h>
#include <shobjidl.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "qx/com.h"
#include "qx/fixme.h"
#include "qx/utf16.h"

namespace {

// Header flags.
constexpr uint32_t kHasLinkInfo = 0x2, kHasName = 0x4, kHasWorkingDir = 0x10, kHasArguments = 0x20,
                   kHasIconLocation = 0x40, kIsUnicode = 0x80;
constexpr uint32_t kHeaderSize = 0x4C;
constexpr uint32_t kLinkInfoHeaderSize = 0x24;  // with the offsets of the UTF-16 path
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint32_t kVolumeIdHeaderSize = 0x10;  // the label in the ANSI code page follows

class Bytes {
 public:
  void U16(uint32_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void U64(uint64_t v) { Put(v, 8); }
  void Raw(const std::string& s) { out_ += s; }
  void Zeros(size_t n) { out_.append(n, '\0'); }
  // A counted UTF-16 string of the string data, no terminator.
  void Counted(const std::wstring& text) {
    std::string units = qx::utf16::Encode(text);
    U16(static_cast<uint32_t>(units.size() / 2));
    Raw(units);
  }
  void Patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  size_t size() const { return out_.size(); }
  const std::string& str() const { return out_; }

 private:
  void Put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string out_;
};

uint64_t Ticks(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Text in the machine's ANSI code page, terminator included.
std::string Ansi(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string(1, '\0');
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

bool IsDrivePath(const std::wstring& path) {
  return path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// LinkInfo of a path on a drive: where the target's volume is, and the path itself.
std::string LinkInfo(const std::wstring& path) {
  const std::wstring root = path.substr(0, 3);
  DWORD serial = 0;
  wchar_t label[MAX_PATH + 1] = {};
  GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, nullptr, nullptr, nullptr, 0);
  Bytes volume;
  volume.U32(0);  // size, patched below
  volume.U32(GetDriveTypeW(root.c_str()));
  volume.U32(serial);
  volume.U32(kVolumeIdHeaderSize);
  volume.Raw(Ansi(label));
  volume.Patch32(0, static_cast<uint32_t>(volume.size()));

  const std::string ansiPath = Ansi(path), widePath = qx::utf16::Encode(path) + std::string(2, '\0');
  const uint32_t volumeAt = kLinkInfoHeaderSize, pathAt = volumeAt + uint32_t(volume.size());
  const uint32_t suffixAt = pathAt + uint32_t(ansiPath.size()), widePathAt = suffixAt + 1;
  const uint32_t wideSuffixAt = widePathAt + uint32_t(widePath.size());
  Bytes info;
  info.U32(wideSuffixAt + 2);
  info.U32(kLinkInfoHeaderSize);
  info.U32(kVolumeIdAndLocalBasePath);
  info.U32(volumeAt);
  info.U32(pathAt);
  info.U32(0);  // no network location
  info.U32(suffixAt);
  info.U32(widePathAt);
  info.U32(wideSuffixAt);
  info.Raw(volume.str());
  info.Raw(ansiPath);
  info.Zeros(1);  // empty common path suffix
  info.Raw(widePath);
  info.Zeros(2);
  return info.str();
}

class ShellLink final : public qx::com::Object<IShellLinkW, IPersistFile> {
 public:
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD) override {
    if (pfd) std::memset(pfd, 0, sizeof *pfd);
    return Copy(path_, pszFile, cch);
  }
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* ppidl) override {
    if (ppidl) *ppidl = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override {
    qx::Fixme("IShellLinkW::SetIDList", "item lists are not kept; set the path instead");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR pszName, int cch) override {
    return Copy(description_, pszName, cch);
  }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR pszName) override { return Set(description_, pszName); }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR pszDir, int cch) override { return Copy(folder_, pszDir, cch); }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR pszDir) override { return Set(folder_, pszDir); }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR pszArgs, int cch) override { return Copy(arguments_, pszArgs, cch); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR pszArgs) override { return Set(arguments_, pszArgs); }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD* pwHotkey) override {
    if (!pwHotkey) return E_POINTER;
    *pwHotkey = hotkey_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD wHotkey) override {
    hotkey_ = wHotkey;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int* piShowCmd) override {
    if (!piShowCmd) return E_POINTER;
    *piShowCmd = showCmd_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int iShowCmd) override {
    showCmd_ = iShowCmd;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) override {
    if (piIcon) *piIcon = iconIndex_;
    return Copy(icon_, pszIconPath, cch);
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR pszIconPath, int iIcon) override {
    iconIndex_ = iIcon;
    return Set(icon_, pszIconPath);
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override {
    qx::Fixme("IShellLinkW::SetRelativePath", "relative path ignored");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR pszFile) override {
    if (!pszFile) return E_INVALIDARG;
    return Set(path_, pszFile);
  }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR, DWORD) override {
    qx::Fixme("IPersistFile::Load", "shell link files are only written");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) override;
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) override {
    if (!ppszFileName) return E_POINTER;
    *ppszFileName = nullptr;
    if (file_.empty()) return S_FALSE;
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(OLECHAR)));
    if (!*ppszFileName) return E_OUTOFMEMORY;
    std::wmemcpy(*ppszFileName, file_.c_str(), file_.size() + 1);
    return S_OK;
  }

 protected:
  void* Find(REFIID riid) override {
    if (riid == IID_IShellLinkW) return static_cast<IShellLinkW*>(this);
    if (riid == IID_IPersistFile || riid == IID_IPersist) return static_cast<IPersistFile*>(this);
    return nullptr;
  }

 private:
  HRESULT Set(std::wstring& field, LPCWSTR text) {
    field = text ? text : L"";
    dirty_ = true;
    return S_OK;
  }
  static HRESULT Copy(const std::wstring& field, LPWSTR out, int cch) {
    if (!out || cch <= 0) return E_INVALIDARG;
    size_t n = std::min(field.size(), size_t(cch - 1));
    std::wmemcpy(out, field.data(), n);
    out[n] = 0;
    return S_OK;
  }
  std::string Serialize() const;

  std::wstring path_, description_, folder_, arguments_, icon_, file_;
  int iconIndex_ = 0, showCmd_ = SW_SHOWNORMAL;
  WORD hotkey_ = 0;
  bool dirty_ = false;
};

std::string ShellLink::Serialize() const {
  uint32_t flags = kIsUnicode;
  const bool onDrive = IsDrivePath(path_);
  if (!path_.empty() && !onDrive) qx::Fixme("IPersistFile::Save", "a target off the drives is not written");
  if (onDrive) flags |= kHasLinkInfo;
  if (!description_.empty()) flags |= kHasName;
  if (!folder_.empty()) flags |= kHasWorkingDir;
  if (!arguments_.empty()) flags |= kHasArguments;
  if (!icon_.empty()) flags |= kHasIconLocation;
  WIN32_FILE_ATTRIBUTE_DATA target{};
  if (onDrive && !GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &target)) target = {};

  Bytes out;
  out.U32(kHeaderSize);
  out.Raw(std::string(reinterpret_cast<const char*>(&CLSID_ShellLink), sizeof(CLSID)));
  out.U32(flags);
  out.U32(target.dwFileAttributes);
  out.U64(Ticks(target.ftCreationTime));
  out.U64(Ticks(target.ftLastAccessTime));
  out.U64(Ticks(target.ftLastWriteTime));
  out.U32(target.nFileSizeLow);
  out.U32(static_cast<uint32_t>(iconIndex_));
  out.U32(static_cast<uint32_t>(showCmd_));
  out.U16(hotkey_);
  out.Zeros(10);  // reserved
  if (onDrive) out.Raw(LinkInfo(path_));
  if (flags & kHasName) out.Counted(description_);
  if (flags & kHasWorkingDir) out.Counted(folder_);
  if (flags & kHasArguments) out.Counted(arguments_);
  if (flags & kHasIconLocation) out.Counted(icon_);
  out.U32(0);  // no extra data blocks
  return out.str();
}

HRESULT ShellLink::Save(LPCOLESTR pszFileName, BOOL fRemember) {
  std::wstring file = pszFileName ? pszFileName : file_;
  if (file.empty()) return E_INVALIDARG;
  const std::string data = Serialize();
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD written = 0;
  BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  DWORD error = ok ? 0 : GetLastError();
  if (!CloseHandle(h) && !error) error = GetLastError();
  if (!error && written != data.size()) error = ERROR_WRITE_FAULT;
  if (error) return HRESULT_FROM_WIN32(error);
  if (fRemember) file_ = file;
  dirty_ = false;
  return S_OK;
}

const bool kRegistered = qx::com::AddClass(
    CLSID_ShellLink, [](REFIID riid, void** ppv) -> HRESULT { return qx::com::Hand(new ShellLink, riid, ppv); });

}  // namespace
