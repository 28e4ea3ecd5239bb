// The error-text base of the utility classes, its growable text buffer and the scoped lock.
#pragma once
#include <windows.h>

#include <string>

#include "CriticalSection.h"
#include "StringHelper.h"

// A heap block of wide characters, always NUL-terminated, grown to fit and never cut.
class CWcharBuf {
 public:
  explicit CWcharBuf(UINT capacity = 260);
  ~CWcharBuf();
  CWcharBuf(const CWcharBuf& other);
  CWcharBuf& operator=(const CWcharBuf& other);

  wchar_t* GetBuf() const { return m_text; }
  UINT GetSize() const { return m_capacity; }
  // A capacity of at least the current one takes a new, empty block; a smaller one only lowers
  // the recorded capacity. Answers the capacity before the call.
  UINT Resize(UINT capacity);

  template <typename... Args>
  void Format(const wchar_t* format, Args... args) {
    Store(StrFormatW(format, args...));
  }

 private:
  void Store(const std::wstring& text);

  wchar_t* m_text = nullptr;
  UINT m_capacity = 0;
  size_t m_allocated = 0;  // characters in the block, never less than m_capacity
};

class CUniteBase {
 public:
  CUniteBase() = default;
  virtual ~CUniteBase() = default;

  virtual void Reset() {}
  virtual const wchar_t* GetErrMsg();
  virtual int ClearErrMsg();
  virtual const wchar_t* GetExtMsg();
  virtual int ClearExtMsg();
  virtual const wchar_t* QueryErrMsg();
  virtual void ResetErrMsg();
  virtual const wchar_t* QueryExtMsg();
  virtual void ResetExtMsg();

  // Sets the error text from a format and its arguments, whole however long.
  template <typename... Args>
  void FormatToMemberBuf(const wchar_t* format, Args... args) {
    m_errMsg.Format(format, args...);
  }

 protected:
  // Declared in this order so that the extended text is freed first.
  CWcharBuf m_errMsg;
  CWcharBuf m_extMsg;
};

// Holds a CCriticalSection for its scope; leaves it only on the thread that owns it.
class CAutoCriticalSec {
 public:
  explicit CAutoCriticalSec(CCriticalSection* cs);
  CAutoCriticalSec(CCriticalSection* cs, bool use);
  ~CAutoCriticalSec();
  CAutoCriticalSec(const CAutoCriticalSec&) = delete;
  CAutoCriticalSec& operator=(const CAutoCriticalSec&) = delete;

 private:
  CCriticalSection* m_cs;
  bool m_locked;
};
