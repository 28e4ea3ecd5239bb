#include "UniteBase.h"

#include <cstring>
#include <utility>

CWcharBuf::CWcharBuf(UINT capacity) : m_capacity(capacity) {
  m_allocated = capacity > 0 ? capacity : 1;  // room for the terminator in every case
  m_text = new wchar_t[m_allocated];
  m_text[0] = L'\0';
}

CWcharBuf::~CWcharBuf() {
  delete[] m_text;
  m_text = nullptr;
}

CWcharBuf::CWcharBuf(const CWcharBuf& other)
    : m_text(new wchar_t[other.m_allocated]), m_capacity(other.m_capacity), m_allocated(other.m_allocated) {
  std::memcpy(m_text, other.m_text, m_allocated * sizeof(wchar_t));
}

CWcharBuf& CWcharBuf::operator=(const CWcharBuf& other) {
  if (this != &other) {
    CWcharBuf copy(other);
    std::swap(m_text, copy.m_text);
    std::swap(m_capacity, copy.m_capacity);
    std::swap(m_allocated, copy.m_allocated);
  }
  return *this;
}

UINT CWcharBuf::Resize(UINT capacity) {
  UINT before = m_capacity;
  // "Greater than capacity - 1", without the wrap-around at capacity 0.
  if (capacity >= m_capacity || capacity > m_allocated) {
    delete[] m_text;
    m_allocated = capacity > 0 ? capacity : 1;
    m_text = new wchar_t[m_allocated];
    m_text[0] = L'\0';
  }
  m_capacity = capacity;
  return before;
}

void CWcharBuf::Store(const std::wstring& text) {
  UINT size = static_cast<UINT>(text.size() + 1);
  Resize(size);
  wcscpy_s(m_text, size, text.c_str());
}

const wchar_t* CUniteBase::GetErrMsg() { return m_errMsg.GetBuf(); }

int CUniteBase::ClearErrMsg() {
  m_errMsg.GetBuf()[0] = L'\0';
  return 0;
}

const wchar_t* CUniteBase::GetExtMsg() { return m_extMsg.GetBuf(); }

int CUniteBase::ClearExtMsg() {
  m_extMsg.GetBuf()[0] = L'\0';
  return 0;
}

const wchar_t* CUniteBase::QueryErrMsg() { return GetErrMsg(); }
void CUniteBase::ResetErrMsg() { ClearErrMsg(); }
const wchar_t* CUniteBase::QueryExtMsg() { return GetExtMsg(); }
void CUniteBase::ResetExtMsg() { ClearExtMsg(); }

CAutoCriticalSec::CAutoCriticalSec(CCriticalSection* cs) : CAutoCriticalSec(cs, true) {}

CAutoCriticalSec::CAutoCriticalSec(CCriticalSection* cs, bool use) : m_cs(cs), m_locked(use && cs) {
  if (m_locked) m_cs->Lock();
}

CAutoCriticalSec::~CAutoCriticalSec() {
  if (m_locked) m_cs->Unlock();
}
