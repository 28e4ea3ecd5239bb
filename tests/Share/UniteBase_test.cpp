#include "UniteBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// A descendant as the utility classes are: it writes the extended text and overrides a slot.
class Probe : public CUniteBase {
 public:
  void SetExt(const wchar_t* text) { m_extMsg.Format(L"%s", text); }
  CWcharBuf& Err() { return m_errMsg; }
};

class Shouting : public CUniteBase {
 public:
  const wchar_t* GetErrMsg() override { return L"OVERRIDDEN"; }
};

TEST(CWcharBuf, GrowsToFitAndNeverCuts) {
  CWcharBuf buf;
  EXPECT_EQ(buf.GetSize(), 260u);
  EXPECT_STREQ(buf.GetBuf(), L"");

  struct Step {
    size_t length;
    unsigned capacity;
  };
  // 300 stores whole at 301; 10 only lowers the recorded capacity; 11 then takes a new block.
  for (const Step& s : {Step{300, 301}, Step{10, 11}, Step{11, 12}, Step{0, 1}, Step{5, 6}}) {
    std::wstring text(s.length, L'k');
    buf.Format(L"%s", text.c_str());
    EXPECT_EQ(buf.GetBuf(), text) << s.length;
    EXPECT_EQ(buf.GetSize(), s.capacity) << s.length;
  }
}

TEST(CWcharBuf, ResizeKeepsTheBlockWhenSmallerAndAnswersTheOldCapacity) {
  CWcharBuf buf(20);
  buf.Format(L"%s", L"abc");
  wchar_t* block = buf.GetBuf();
  EXPECT_EQ(buf.Resize(2), 4u);
  EXPECT_EQ(buf.GetBuf(), block);
  EXPECT_EQ(buf.GetSize(), 2u);
  EXPECT_EQ(buf.Resize(8), 2u);  // not below the old capacity minus one: a new, empty block
  EXPECT_STREQ(buf.GetBuf(), L"");
  EXPECT_EQ(buf.GetSize(), 8u);
}

TEST(CWcharBuf, CapacityZeroStillHoldsItsTerminator) {
  CWcharBuf buf(0);
  EXPECT_STREQ(buf.GetBuf(), L"");
  EXPECT_EQ(buf.Resize(0), 0u);
  buf.Format(L"%d-%d", 12, 34);  // the two-integer form
  EXPECT_STREQ(buf.GetBuf(), L"12-34");
  EXPECT_EQ(buf.GetSize(), 6u);
}

TEST(CWcharBuf, CopiesAreIndependent) {
  CWcharBuf a;
  a.Format(L"%s", L"first");
  CWcharBuf b = a;
  a.Format(L"%s", L"second");
  EXPECT_STREQ(b.GetBuf(), L"first");
  b = a;
  EXPECT_STREQ(b.GetBuf(), L"second");
  EXPECT_NE(b.GetBuf(), a.GetBuf());
}

TEST(CUniteBase, TextsAndSlots) {
  auto probe = std::make_unique<Probe>();
  EXPECT_STREQ(probe->GetErrMsg(), L"");
  EXPECT_STREQ(probe->GetExtMsg(), L"");

  probe->FormatToMemberBuf(L"Err:%d,%s,%s", 2, L"SOFTWARE\\QXReNewSystem", L"CRegistryEx::Key");
  EXPECT_STREQ(probe->QueryErrMsg(), L"Err:2,SOFTWARE\\QXReNewSystem,CRegistryEx::Key");
  probe->SetExt(L"detail");
  EXPECT_STREQ(probe->QueryExtMsg(), L"detail");

  EXPECT_EQ(probe->ClearErrMsg(), 0);
  EXPECT_STREQ(probe->GetErrMsg(), L"");
  EXPECT_STREQ(probe->GetExtMsg(), L"detail");  // untouched

  probe->FormatToMemberBuf(L"Err:无法解析命令行参数\r\n%s", L"/x");
  EXPECT_EQ(probe->ClearExtMsg(), 0);
  EXPECT_STREQ(probe->GetExtMsg(), L"");
  EXPECT_STREQ(probe->GetErrMsg(), L"Err:无法解析命令行参数\r\n/x");

  probe->ResetErrMsg();
  EXPECT_STREQ(probe->GetErrMsg(), L"");
  probe->SetExt(L"again");
  probe->ResetExtMsg();
  EXPECT_STREQ(probe->GetExtMsg(), L"");

  std::wstring long300(300, L'e');
  probe->FormatToMemberBuf(L"%s", long300.c_str());
  EXPECT_EQ(probe->GetErrMsg(), long300);
  EXPECT_EQ(probe->Err().GetSize(), 301u);

  probe->FormatToMemberBuf(L"%d%", 1);  // refused format: the empty text
  EXPECT_STREQ(probe->GetErrMsg(), L"");

  std::unique_ptr<CUniteBase> base = std::make_unique<Shouting>();
  EXPECT_STREQ(base->QueryErrMsg(), L"OVERRIDDEN");  // forwarders go through the slot
}

BOOL TryFromOtherThread(CCriticalSection& cs) {
  BOOL entered = FALSE;
  std::thread([&] {
    entered = cs.TryLock();
    if (entered) cs.Unlock();
  }).join();
  return entered;
}

DWORD Owner(const CCriticalSection& cs) {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(cs.m_cs.OwningThread));
}

TEST(CAutoCriticalSec, HoldsTheSectionForItsScope) {
  CCriticalSection cs;
  EXPECT_EQ(cs.Init(), &cs);
  {
    CAutoCriticalSec guard(&cs);
    EXPECT_FALSE(TryFromOtherThread(cs));
    {
      CAutoCriticalSec again(&cs);  // recursive on the owner
      EXPECT_EQ(cs.m_cs.RecursionCount, 2);
    }
    EXPECT_FALSE(TryFromOtherThread(cs));
  }
  EXPECT_TRUE(TryFromOtherThread(cs));
  {
    CAutoCriticalSec unused(&cs, false);
    EXPECT_TRUE(TryFromOtherThread(cs));
  }
  CAutoCriticalSec none(nullptr);
  cs.Delete();
}

TEST(CAutoCriticalSec, DestroyedOnAnotherThreadLeavesTheSectionHeld) {
  CCriticalSection cs;
  cs.Init();
  auto guard = std::make_unique<CAutoCriticalSec>(&cs);
  std::thread([&] { guard.reset(); }).join();
  EXPECT_EQ(Owner(cs), GetCurrentThreadId());
  EXPECT_FALSE(TryFromOtherThread(cs));
  cs.Unlock();
  EXPECT_EQ(Owner(cs), 0u);
  EXPECT_TRUE(TryFromOtherThread(cs));
  cs.Delete();
}

TEST(CCriticalSection, UnlockOnlyByTheOwner) {
  CCriticalSection cs;
  cs.Init();
  cs.Lock();
  std::thread([&] { cs.Unlock(); }).join();
  EXPECT_FALSE(TryFromOtherThread(cs));
  EXPECT_TRUE(cs.TryLock());  // the owner enters again
  cs.Unlock();
  cs.Unlock();
  cs.Unlock();  // one too many: not the owner any more, nothing happens
  EXPECT_TRUE(TryFromOtherThread(cs));
  cs.Delete();
}

}  // namespace
