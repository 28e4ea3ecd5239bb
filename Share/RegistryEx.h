// A registry key, its root and the value that the value operations work on. Failures are thrown
// as std::runtime_error whose text names the code, the key or value and the operation, such as
// "Err:2,SOFTWARE\X,CRegistryEx::Key"; key paths and value names enter it in the OEM code page.
#pragma once
#include <windows.h>

#include <string>

class CRegistryEx {
 public:
  // With a non-empty sub-key path the key is opened at once (and may throw).
  CRegistryEx(HKEY root, const std::wstring& subKey, const std::wstring& valueName, int viewFlag);
  virtual ~CRegistryEx();
  CRegistryEx(const CRegistryEx&) = delete;
  CRegistryEx& operator=(const CRegistryEx&) = delete;

  // Opens the sub-key for reading and writing, else for reading only.
  CRegistryEx& Key(const wchar_t* subKey);
  CRegistryEx& SetValueName(const wchar_t* name);

  // The value as text (REG_SZ, REG_EXPAND_SZ unexpanded, the first string of REG_MULTI_SZ);
  // the default when it is missing.
  std::wstring GetSz(const wchar_t* defaultText);
  // A REG_BINARY value in a buffer the object owns until the next call; null when missing.
  BYTE* GetBinary(DWORD* size);
  // Any value of exactly four bytes; a longer one is read as text and its leading number taken.
  DWORD GetDword(DWORD defaultValue);

  LSTATUS SetRegData(const void* data, DWORD size, DWORD type);
  LSTATUS SetSz(const wchar_t* text, DWORD type);
  LSTATUS SetBinary(const void* data, DWORD size);
  LSTATUS SetDword(DWORD value);
  // True also when the value was already missing.
  bool DeleteValue();
  // 0 or ERROR_FILE_NOT_FOUND; the first refuses a sub-key that has sub-keys, the second takes
  // everything below it.
  LSTATUS DelSubHKey(const wchar_t* subKey);
  LSTATUS DelSubHKeyRecurse(const wchar_t* subKey);

  CRegistryEx& Close();
  void FreeBuffer();
  CRegistryEx& Attach(HKEY key);
  HKEY Detach();
  HKEY GetKey() const { return m_hKey; }
  CRegistryEx& SetRoot(HKEY root);
  CRegistryEx& SetViewFlag(int flag);
  int GetViewFlag() const { return m_viewFlag; }

 private:
  REGSAM ViewAccess(REGSAM access, const wchar_t* subKey) const;
  LSTATUS DeleteSubKey(const wchar_t* subKey, bool recurse);

  HKEY m_hKey = nullptr;
  HKEY m_hRoot;
  std::wstring m_valueName;
  BYTE* m_buffer = nullptr;
  int m_viewFlag;
};
