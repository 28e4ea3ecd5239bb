#include "RegistryEx.h"

#include <shlwapi.h>

#include <cwctype>
#include <stdexcept>
#include <vector>

#include "StringConvert.h"
#include "StringHelper.h"
#include "SysInfo.h"

namespace {

[[noreturn]] void Throw(const std::string& text) { throw std::runtime_error(text); }

[[noreturn]] void ThrowCode(LSTATUS code, const std::wstring& what, const char* op) {
  Throw(StrFormatA("Err:%d,%s,%s", static_cast<int>(code), StrW2A(what).c_str(), op));
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

CRegistryEx::CRegistryEx(HKEY root, const std::wstring& subKey, const std::wstring& valueName, int viewFlag)
    : m_hRoot(root), m_viewFlag(viewFlag) {
  if (!subKey.empty()) Key(subKey.c_str());
  m_valueName = valueName;
}

CRegistryEx::~CRegistryEx() {
  Close();
  FreeBuffer();
}

REGSAM CRegistryEx::ViewAccess(REGSAM access, const wchar_t* subKey) const {
  if (!m_viewFlag || !CSysInfo::Is64BitOS()) return access;
  std::wstring lower(subKey);
  for (auto& c : lower) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
  return access | (lower.find(L"wow6432node") != std::wstring::npos ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
}

CRegistryEx& CRegistryEx::Key(const wchar_t* subKey) {
  Close();
  if (RegOpenKeyExW(m_hRoot, subKey, 0, ViewAccess(KEY_READ | KEY_WRITE, subKey), &m_hKey) == ERROR_SUCCESS)
    return *this;
  m_hKey = nullptr;
  LSTATUS code = RegOpenKeyExW(m_hRoot, subKey, 0, ViewAccess(KEY_READ, subKey), &m_hKey);
  if (code != ERROR_SUCCESS) {
    m_hKey = nullptr;
    ThrowCode(code, subKey, "CRegistryEx::Key");
  }
  return *this;
}

CRegistryEx& CRegistryEx::SetValueName(const wchar_t* name) {
  m_valueName = name;
  return *this;
}

std::wstring CRegistryEx::GetSz(const wchar_t* defaultText) {
  const char* op = "CRegistryEx::GetSz";
  if (!m_hKey) Throw(StrFormatA("Err:hKey is null,%s,%s", StrW2A(m_valueName).c_str(), op));
  DWORD type = 0, size = 0;
  LSTATUS code = RegQueryValueExW(m_hKey, m_valueName.c_str(), nullptr, &type, nullptr, &size);
  if (code == ERROR_FILE_NOT_FOUND) return defaultText;
  if (code != ERROR_SUCCESS) ThrowCode(code, m_valueName, op);
  if (!IsText(type))
    Throw(StrFormatA("Err:type not match(%d),%s,%s", static_cast<int>(type), StrW2A(m_valueName).c_str(), op));
  std::vector<wchar_t> buffer(size / 2 + 1, L'\0');
  code = RegQueryValueExW(m_hKey, m_valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (code != ERROR_SUCCESS) ThrowCode(code, m_valueName, op);
  return buffer.data();
}

BYTE* CRegistryEx::GetBinary(DWORD* size) {
  const char* op = "CRegistryEx::GetBinary";
  FreeBuffer();
  if (!m_hKey) Throw(StrFormatA("Err:hRegKey is null,%s,%s", StrW2A(m_valueName).c_str(), op));
  DWORD type = 0, bytes = 0;
  LSTATUS code = RegQueryValueExW(m_hKey, m_valueName.c_str(), nullptr, &type, nullptr, &bytes);
  if (code == ERROR_FILE_NOT_FOUND) return nullptr;
  if (code != ERROR_SUCCESS) ThrowCode(code, m_valueName, op);
  if (type != REG_BINARY)
    Throw(StrFormatA("Err:type not match(%d),%s,%s", static_cast<int>(type), StrW2A(m_valueName).c_str(), op));
  m_buffer = new BYTE[bytes ? bytes : 1]();
  code = RegQueryValueExW(m_hKey, m_valueName.c_str(), nullptr, &type, m_buffer, &bytes);
  if (code != ERROR_SUCCESS) {
    FreeBuffer();
    ThrowCode(code, m_valueName, op);
  }
  if (size) *size = bytes;
  return m_buffer;
}

DWORD CRegistryEx::GetDword(DWORD defaultValue) {
  const char* op = "CRegistryEx::GetDword";
  if (!m_hKey) Throw(StrFormatA("Err:hKey is null,%s,%s", StrW2A(m_valueName).c_str(), op));
  // Room for four bytes of any type, and for the two string elements four text bytes make, so a
  // one-character REG_SZ still answers its character's code.
  wchar_t raw[2] = {};
  DWORD size = 4;
  LSTATUS code = RegQueryValueExW(m_hKey, m_valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(raw), &size);
  if (code == ERROR_FILE_NOT_FOUND) return defaultValue;
  if (code == ERROR_MORE_DATA) {
    std::wstring text;
    try {
      text = GetSz(L"");
    } catch (const std::exception& e) {
      Throw(e.what());
    }
    return text.empty() ? defaultValue : static_cast<DWORD>(_wtoi(text.c_str()));
  }
  if (code != ERROR_SUCCESS) ThrowCode(code, m_valueName, op);
  if (size != 4) Throw(StrFormatA("Err:%d != %d,%s,%s", static_cast<int>(size), 4, StrW2A(m_valueName).c_str(), op));
  return static_cast<DWORD>(raw[0]);
}

LSTATUS CRegistryEx::SetRegData(const void* data, DWORD size, DWORD type) {
  LSTATUS code = RegSetValueExW(m_hKey, m_valueName.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  if (code != ERROR_SUCCESS) ThrowCode(code, m_valueName, "CRegistryEx::SetRegData");
  return ERROR_SUCCESS;
}

LSTATUS CRegistryEx::SetSz(const wchar_t* text, DWORD type) {
  size_t length = wcslen(text);
  return SetRegData(text, length ? static_cast<DWORD>(length * 2 + 2) : 0, type);
}

LSTATUS CRegistryEx::SetBinary(const void* data, DWORD size) { return SetRegData(data, size, REG_BINARY); }

LSTATUS CRegistryEx::SetDword(DWORD value) { return SetRegData(&value, 4, REG_DWORD); }

bool CRegistryEx::DeleteValue() {
  if (!m_hKey || m_valueName.empty()) return false;
  LSTATUS code = RegDeleteValueW(m_hKey, m_valueName.c_str());
  return code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND;
}

LSTATUS CRegistryEx::DeleteSubKey(const wchar_t* subKey, bool recurse) {
  const char* op = recurse ? "CRegistryEx::DelSubHKeyRecurse" : "CRegistryEx::DelSubHKey";
  if (!m_hKey) Throw(StrFormatA("Err:hKey ==NULL,%s", op));
  LSTATUS code = recurse ? SHDeleteKeyW(m_hKey, subKey) : SHDeleteEmptyKeyW(m_hKey, subKey);
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) ThrowCode(code, subKey, op);
  return code;
}

LSTATUS CRegistryEx::DelSubHKey(const wchar_t* subKey) { return DeleteSubKey(subKey, false); }

LSTATUS CRegistryEx::DelSubHKeyRecurse(const wchar_t* subKey) { return DeleteSubKey(subKey, true); }

CRegistryEx& CRegistryEx::Close() {
  if (m_hKey) RegCloseKey(m_hKey);
  m_hKey = nullptr;
  return *this;
}

void CRegistryEx::FreeBuffer() {
  delete[] m_buffer;
  m_buffer = nullptr;
}

CRegistryEx& CRegistryEx::Attach(HKEY key) {
  Close();
  m_hKey = key;
  return *this;
}

HKEY CRegistryEx::Detach() {
  HKEY key = m_hKey;
  m_hKey = nullptr;
  return key;
}

CRegistryEx& CRegistryEx::SetRoot(HKEY root) {
  Close();
  m_hRoot = root;
  return *this;
}

CRegistryEx& CRegistryEx::SetViewFlag(int flag) {
  m_viewFlag = flag;
  return *this;
}
