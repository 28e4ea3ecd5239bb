// The registry calls over the machine's registry.db: one store connection per process, one
// transaction per call.
#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "qx/handles.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/registry.h"
#include "qx/utf16.h"
#include "qx/utf8.h"

namespace reg = qx::registry;

namespace {

using Path = std::vector<std::wstring>;

constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr DWORD kMaxValueName = 16383;

struct KeyObject : qx::handles::Object {
  KeyObject(reg::KeyId i, REGSAM a, Path p) : id(i), access(a), path(std::move(p)) {}
  bool ClosableByCloseHandle() const override { return false; }
  reg::KeyId id;
  REGSAM access;
  Path path;  // from the hive down, in the native view
};

// A refusal inside a call, answered as its code.
struct Refused {
  LSTATUS code;
};

struct Connection {
  std::mutex mutex;
  std::unique_ptr<reg::Store> store;
};

Connection& Conn() {
  static auto* c = new Connection;
  return *c;
}

const bool kRegistered = [] {
  qx::machine::OnReload([] {
    Connection& c = Conn();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.store.reset();
  });
  return true;
}();

struct Facts {
  bool elevated = true;
  std::wstring sid;
};

Facts CurrentFacts() {
  auto snap = qx::machine::Current();
  return Facts{qx::process::Elevated(), qx::utf8::Decode(snap->user.sid)};
}

const wchar_t* PredefinedName(HKEY h) {
  if (h == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
  if (h == HKEY_USERS) return L"HKEY_USERS";
  if (h == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
  if (h == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
  if (h == HKEY_CURRENT_CONFIG) return L"HKEY_CURRENT_CONFIG";
  return nullptr;
}

void Open(Connection& c) {
  std::string path = qx::machine::HostPath("registry.db");
  std::error_code ec;
  bool existed = std::filesystem::exists(path, ec);
  auto store = std::make_unique<reg::Store>(path);
  auto snap = qx::machine::Current();
  std::string error;
  if (!existed && !reg::Seed(snap->root, *snap, &error)) throw reg::StoreError{ERROR_BADDB};
  // The keys behind the predefined roots always exist.
  std::wstring sid = CurrentFacts().sid;
  store->Write([&] {
    for (const wchar_t* root : {L"HKEY_CURRENT_USER", L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_CONFIG"}) {
      Path p = *reg::RootPath(root, sid);
      store->CreatePath(store->Hive(p[0]), Path(p.begin() + 1, p.end()));
    }
  });
  c.store = std::move(store);
}

// Runs one call against the store; store failures and refusals become the call's code.
template <class F>
LSTATUS Call(F&& fn) {
  (void)kRegistered;
  Connection& c = Conn();
  std::lock_guard<std::mutex> lock(c.mutex);
  try {
    if (!c.store) Open(c);
    return fn(*c.store);
  } catch (const Refused& r) {
    return r.code;
  } catch (const reg::StoreError& e) {
    c.store.reset();  // the next call opens afresh
    return static_cast<LSTATUS>(e.code);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

struct Base {
  reg::KeyId id;
  REGSAM access;
  Path path;
};

std::optional<reg::KeyId> Find(reg::Store& s, const Path& p) {
  return s.Find(s.Hive(p[0]), Path(p.begin() + 1, p.end()));
}

Base Resolve(reg::Store& s, HKEY h, const Facts& f) {
  if (const wchar_t* name = PredefinedName(h)) {
    Path p = *reg::RootPath(name, f.sid);
    auto id = Find(s, p);
    if (!id) throw Refused{ERROR_FILE_NOT_FOUND};
    REGSAM access = f.elevated || h == HKEY_CURRENT_USER ? KEY_ALL_ACCESS : KEY_READ;
    return {*id, access, p};
  }
  auto key = qx::handles::Get<KeyObject>(h);
  if (!key) throw Refused{ERROR_INVALID_HANDLE};
  if (!s.Exists(key->id)) throw Refused{ERROR_KEY_DELETED};
  return {key->id, key->access, key->path};
}

// The full path of sub below the base in the view that sam asks for: the 32-bit view keeps
// HKLM\SOFTWARE\X under HKLM\SOFTWARE\Wow6432Node\X.
Path Target(const Base& b, LPCWSTR sub, REGSAM sam) {
  Path p = b.path;
  for (auto& n : reg::SplitPath(sub ? sub : L"")) p.push_back(std::move(n));
  if ((sam & KEY_WOW64_32KEY) && p.size() >= 3 && reg::SameName(p[0], reg::kMachineHive) &&
      reg::SameName(p[1], L"SOFTWARE") && !reg::SameName(p[2], L"Wow6432Node"))
    p.insert(p.begin() + 2, L"Wow6432Node");
  return p;
}

// A user without elevation writes only in the own hive.
bool Protected(const Path& p, const Facts& f) {
  if (f.elevated) return false;
  if (reg::SameName(p[0], reg::kMachineHive)) return true;
  return p.size() < 2 || !reg::SameName(p[1], f.sid);
}

void CheckRights(const Path& p, REGSAM sam, const Facts& f) {
  if ((sam & kWriteRights) && Protected(p, f)) throw Refused{ERROR_ACCESS_DENIED};
}

void Need(const Base& b, REGSAM rights) {
  if ((b.access & rights) != rights) throw Refused{ERROR_ACCESS_DENIED};
}

// The hives and the keys behind the predefined roots are never deleted.
bool IsRootKey(reg::Store& s, reg::KeyId id, const Facts& f) {
  for (const wchar_t* root :
       {L"HKEY_LOCAL_MACHINE", L"HKEY_USERS", L"HKEY_CURRENT_USER", L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_CONFIG"}) {
    auto rid = Find(s, *reg::RootPath(root, f.sid));
    if (rid && *rid == id) return true;
  }
  return false;
}

HKEY NewHandle(reg::KeyId id, REGSAM sam, Path path) {
  return static_cast<HKEY>(qx::handles::Insert(std::make_shared<KeyObject>(id, sam & ~KEY_WOW64_RES, std::move(path))));
}

// The RRF_RT_* bit that admits a type; the rarer types pass only RRF_RT_ANY.
DWORD RestrictionOf(DWORD type) {
  switch (type) {
    case REG_NONE:
      return RRF_RT_REG_NONE;
    case REG_SZ:
      return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
      return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
      return RRF_RT_REG_BINARY;
    case REG_DWORD:
      return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
      return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
      return RRF_RT_REG_QWORD;
    default:
      return 0;
  }
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Hands stored bytes to the caller: strings as wchar_t elements, everything else as it is.
LSTATUS CopyOut(const std::string& data, DWORD type, LPDWORD lpType, void* lpData, LPDWORD lpcbData) {
  if (lpType) *lpType = type;
  auto size = static_cast<DWORD>(data.size());
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  if (!lpcbData) return ERROR_INVALID_PARAMETER;
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (IsString(type)) {
    std::wstring text = qx::utf16::Decode(data);
    if (!text.empty()) std::memcpy(lpData, text.data(), text.size() * sizeof(wchar_t));
  } else if (size) {
    std::memcpy(lpData, data.data(), size);
  }
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// The text a caller hands RegSetValueExW: at most count elements (its UTF-16 byte count halved; an
// odd last byte dropped) and never past the terminator, one NUL or two for a list. A count made
// with sizeof(wchar_t), twice the registry's, then stops at the text's end instead of reading past
// the caller's buffer; what follows a terminator is not kept.
std::wstring StringArgument(const wchar_t* data, size_t count, DWORD type) {
  std::wstring text;
  for (size_t i = 0; i < count; ++i) {
    text.push_back(data[i]);
    if (data[i] != L'\0') continue;
    if (type != REG_MULTI_SZ || i == 0 || data[i - 1] == L'\0') break;
  }
  return text;
}

// RegGetValueW hands strings out terminated: one NUL, two for a list.
std::string Terminated(std::string data, DWORD type) {
  if (data.size() % 2) data.pop_back();
  auto endsWithNul = [&](size_t from) {
    return data.size() >= from + 2 && data.compare(data.size() - 2, 2, std::string(2, '\0')) == 0;
  };
  if (type == REG_MULTI_SZ) {
    while (!(data.size() == 2 && endsWithNul(0)) &&
           !(data.size() >= 4 && endsWithNul(0) && data.compare(data.size() - 4, 2, std::string(2, '\0')) == 0))
      data.append(2, '\0');
  } else if (!endsWithNul(0)) {
    data.append(2, '\0');
  }
  return data;
}

// Runs fn(store, facts, base) for the key behind hKey in one transaction.
template <class F>
LSTATUS OnKey(HKEY hKey, bool write, F&& fn) {
  return Call([&](reg::Store& s) {
    Facts f = CurrentFacts();
    auto body = [&]() -> LSTATUS { return fn(s, f, Resolve(s, hKey, f)); };
    return write ? s.Write(body) : s.Read(body);
  });
}

std::wstring Text(LPCWSTR s) { return s ? std::wstring(s) : std::wstring(); }

std::wstring Expand(const std::wstring& text) {
  std::wstring out(ExpandEnvironmentStringsW(text.c_str(), nullptr, 0), L'\0');
  DWORD n = ExpandEnvironmentStringsW(text.c_str(), out.data(), static_cast<DWORD>(out.size()));
  out.resize(n ? n - 1 : 0);
  return out;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, false, [&](reg::Store& s, const Facts& f, const Base& b) -> LSTATUS {
    Path p = Target(b, lpSubKey, samDesired);
    auto id = Find(s, p);
    if (!id) return ERROR_FILE_NOT_FOUND;
    CheckRights(p, samDesired, f);
    *phkResult = NewHandle(*id, samDesired, std::move(p));
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
  for (const auto& n : reg::SplitPath(lpSubKey))
    if (n.size() > reg::kMaxKeyName) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, true, [&](reg::Store& s, const Facts& f, const Base& b) -> LSTATUS {
    Path p = Target(b, lpSubKey, samDesired);
    CheckRights(p, samDesired, f);
    reg::KeyId id = s.Hive(p[0]);
    bool created = false;
    for (size_t i = 1; i < p.size(); ++i) {
      auto child = s.Child(id, p[i]);
      if (!child) {
        if (!(b.access & KEY_CREATE_SUB_KEY) || Protected(p, f)) return ERROR_ACCESS_DENIED;
        child = s.CreateChild(id, p[i]);
        created = true;
      }
      id = *child;
    }
    *phkResult = NewHandle(id, samDesired, std::move(p));
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY hKey) {
  if (PredefinedName(hKey)) return ERROR_SUCCESS;
  if (!qx::handles::Get<KeyObject>(hKey) || !qx::handles::Remove(hKey)) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return OnKey(hKey, false, [&](reg::Store& s, const Facts&, const Base& b) -> LSTATUS {
    Need(b, KEY_QUERY_VALUE);
    auto v = s.GetValue(b.id, Text(lpValueName));
    if (!v) return ERROR_FILE_NOT_FOUND;
    return CopyOut(v->data, v->type, lpType, lpData, lpcbData);
  });
}

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData) {
  DWORD allowed = dwFlags & RRF_RT_ANY;
  if (!allowed || (dwFlags & ~static_cast<DWORD>(RRF_RT_ANY)) || (pvData && !pcbData)) return ERROR_INVALID_PARAMETER;
  return OnKey(hkey, false, [&](reg::Store& s, const Facts&, const Base& b) -> LSTATUS {
    reg::KeyId id = b.id;
    if (lpSubKey && *lpSubKey) {
      auto sub = Find(s, Target(b, lpSubKey, 0));
      if (!sub) return ERROR_FILE_NOT_FOUND;
      id = *sub;
    } else {
      Need(b, KEY_QUERY_VALUE);
    }
    auto v = s.GetValue(id, Text(lpValue));
    if (!v) return ERROR_FILE_NOT_FOUND;
    DWORD type = v->type;
    std::string data = std::move(v->data);
    if (type == REG_EXPAND_SZ) {
      std::wstring text = qx::utf16::Decode(data);
      data = qx::utf16::Encode(Expand(text.substr(0, text.find(L'\0'))) + L'\0');
      type = REG_SZ;
    }
    if (allowed != RRF_RT_ANY && !(allowed & RestrictionOf(type))) return ERROR_UNSUPPORTED_TYPE;
    if (IsString(type)) data = Terminated(std::move(data), type);
    return CopyOut(data, type, pdwType, pvData, pcbData);
  });
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if ((!lpData && cbData) || (lpValueName && std::wcslen(lpValueName) > kMaxValueName)) return ERROR_INVALID_PARAMETER;
  std::string bytes;
  if (IsString(dwType)) {
    bytes = qx::utf16::Encode(StringArgument(reinterpret_cast<const wchar_t*>(lpData), cbData / 2, dwType));
  } else if (cbData) {
    bytes.assign(reinterpret_cast<const char*>(lpData), cbData);
  }
  return OnKey(hKey, true, [&](reg::Store& s, const Facts&, const Base& b) -> LSTATUS {
    Need(b, KEY_SET_VALUE);
    s.SetValue(b.id, Text(lpValueName), dwType, bytes);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return OnKey(hKey, true, [&](reg::Store& s, const Facts&, const Base& b) -> LSTATUS {
    Need(b, KEY_SET_VALUE);
    return s.DeleteValue(b.id, Text(lpValueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

namespace {

// Removes the key below hKey named by sub; with emptyOnly a key with sub-keys is refused,
// otherwise everything below it goes with it.
LSTATUS DeleteKey(HKEY hKey, LPCWSTR sub, REGSAM sam, bool emptyOnly) {
  if (!sub || reg::SplitPath(sub).empty()) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, true, [&](reg::Store& s, const Facts& f, const Base& b) -> LSTATUS {
    Path p = Target(b, sub, sam);
    auto id = Find(s, p);
    if (!id) return ERROR_FILE_NOT_FOUND;
    CheckRights(p, DELETE, f);
    if (IsRootKey(s, *id, f) || (emptyOnly && s.HasChildren(*id))) return ERROR_ACCESS_DENIED;
    s.DeleteBelow(*id, true);
    return ERROR_SUCCESS;
  });
}

// Copies a name with its terminator when the buffer holds it.
LSTATUS NameOut(const std::wstring& name, LPWSTR buffer, LPDWORD count) {
  if (name.size() + 1 > *count) return ERROR_MORE_DATA;
  std::wmemcpy(buffer, name.c_str(), name.size() + 1);
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD) {
  return DeleteKey(hKey, lpSubKey, samDesired, true);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  if (lpSubKey && !reg::SplitPath(lpSubKey).empty()) return DeleteKey(hKey, lpSubKey, 0, false);
  return OnKey(hKey, true, [&](reg::Store& s, const Facts&, const Base& b) -> LSTATUS {
    Need(b, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
    s.DeleteBelow(b.id, false);
    return ERROR_SUCCESS;
  });
}

LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey) { return RegDeleteTreeW(hKey, pszSubKey); }

LSTATUS SHDeleteEmptyKeyW(HKEY hKey, LPCWSTR pszSubKey) { return DeleteKey(hKey, pszSubKey, 0, true); }

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, false, [&](reg::Store& s, const Facts&, const Base& b) -> LSTATUS {
    Need(b, KEY_ENUMERATE_SUB_KEYS);
    auto name = s.ChildAt(b.id, dwIndex);
    if (!name) return ERROR_NO_MORE_ITEMS;
    if (LSTATUS r = NameOut(*name, lpName, lpcchName)) return r;
    if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = L'\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, false, [&](reg::Store& s, const Facts&, const Base& b) -> LSTATUS {
    Need(b, KEY_QUERY_VALUE);
    auto v = s.ValueAt(b.id, dwIndex);
    if (!v) return ERROR_NO_MORE_ITEMS;
    if (LSTATUS r = NameOut(v->name, lpValueName, lpcchValueName)) return r;
    return CopyOut(v->data, v->type, lpType, lpData, lpcbData);
  });
}
