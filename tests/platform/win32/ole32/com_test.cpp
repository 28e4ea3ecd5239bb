#include <gtest/gtest.h>
#include <objidl.h>
#include <ole2.h>
#include <shobjidl.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <thread>

#include "qx/com.h"
#include "qx/faults.h"
#include "qx/testing.h"

namespace {

const CLSID kNoSuchClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Runs the body on a fresh thread, which starts outside any apartment.
template <class F>
void OnNewThread(F body) {
  std::thread t(body);
  t.join();
}

TEST(ComApartments, ModesCountPerThreadAndBalance) {
  OnNewThread([] {
    struct Step {
      const char* what;
      DWORD init;  // ~0u: CoUninitialize
      HRESULT expected;
    };
    const DWORD kUninit = ~0u;
    const Step steps[] = {
        {"first entry", COINIT_APARTMENTTHREADED, S_OK},
        {"same mode counts", COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE, S_FALSE},
        {"other mode refused", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
        {"one count off", kUninit, S_OK},
        {"still in the single-threaded one", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
        {"one count off", kUninit, S_OK},
        {"a refused entry counted nothing", kUninit, S_OK},
        {"out: any mode again", COINIT_MULTITHREADED, S_OK},
        {"and out", kUninit, S_OK},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      if (s.init == kUninit) {
        CoUninitialize();
        continue;
      }
      EXPECT_EQ(CoInitializeEx(nullptr, s.init), s.expected);
    }
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
  });
}

// OLE's start is a single-threaded apartment's: it counts with CoInitializeEx's and refuses a thread
// already in the multithreaded one.
TEST(ComApartments, OleInitializeEntersTheSingleThreadedApartment) {
  std::thread([] {
    EXPECT_EQ(OleInitialize(reinterpret_cast<LPVOID>(1)), E_INVALIDARG);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    OleUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // the apartment was left
    EXPECT_EQ(OleInitialize(nullptr), RPC_E_CHANGED_MODE);
    CoUninitialize();
  }).join();
}

TEST(ComApartments, EachThreadHasItsOwnRecord) {
  std::atomic<HRESULT> other{E_FAIL};
  OnNewThread([&] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    OnNewThread([&] { other = CoInitializeEx(nullptr, COINIT_MULTITHREADED); });
    CoUninitialize();
  });
  EXPECT_EQ(other.load(), S_OK);
}

TEST(ComClasses, UnknownClassesAndOuterObjectsAreRefused) {
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kNoSuchClass, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    IUnknown* outer = reinterpret_cast<IUnknown*>(8);
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, outer, CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_ITaskbarList, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    CoUninitialize();
  });
}

TEST(ComClasses, ReferencesAreCountedAndObjectsGoAtZero) {
  OnNewThread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const long before = qx::com::LiveObjects();
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    EXPECT_EQ(qx::com::LiveObjects(), before + 1);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b) << "one identity whichever interface is asked";
    EXPECT_EQ(a->Release(), 3u);
    EXPECT_EQ(b->Release(), 2u);
    EXPECT_EQ(file->Release(), 1u);
    EXPECT_EQ(qx::com::LiveObjects(), before + 1);
    EXPECT_EQ(link->Release(), 0u);
    EXPECT_EQ(qx::com::LiveObjects(), before);
    CoUninitialize();
  });
}

TEST(ComGuids, RegistryFormAndNewGuids) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(CLSID_ShellLink, &text), S_OK);
  EXPECT_STREQ(text, L"{00021401-0000-0000-C000-000000000046}");
  CoTaskMemFree(text);
  wchar_t small[38];
  EXPECT_EQ(StringFromGUID2(CLSID_ShellLink, small, 38), 0);
  GUID a{}, b{};
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  qx::faults::Add({{"call", "UuidCreate"}, {"error", ERROR_NOT_ENOUGH_MEMORY}});
  EXPECT_EQ(CoCreateGuid(&a), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
  qx::faults::Clear();
}

TEST(ComClasses, TheTaskbarListRecordsItsCalls) {
  qx::test::TempMachine machine;
  OnNewThread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ITaskbarList* list = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                               reinterpret_cast<void**>(&list)),
              S_OK);
    EXPECT_EQ(list->HrInit(), S_OK);
    EXPECT_EQ(list->AddTab(reinterpret_cast<HWND>(0x40)), S_OK);
    EXPECT_EQ(list->DeleteTab(reinterpret_cast<HWND>(0x40)), S_OK);
    list->Release();
    CoUninitialize();
  });
  std::ifstream in(machine.Path("out/taskbar.jsonl"));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all,
            "{\"call\":\"HrInit\"}\n"
            "{\"call\":\"AddTab\",\"hwnd\":64}\n"
            "{\"call\":\"DeleteTab\",\"hwnd\":64}\n");
}

}  // namespace
