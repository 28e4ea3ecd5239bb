// One platform layer per process: a module the program loads shares its handle table, last error
// and clock, because both link the one shared layer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "qx/clock.h"
#include "qx/testing.h"
#include "untouched.h"
#include "test_paths.h"

namespace {

using qx::test::kUntouched;

// The test module, loaded on its own (RTLD_LOCAL): a layer of its own would serve its calls.
class TestModule {
 public:
  TestModule() : handle_(dlopen((qx::test::BinDir() + "/libqx_test_module.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~TestModule() {
    if (handle_) dlclose(handle_);
  }
  TestModule(const TestModule&) = delete;
  TestModule& operator=(const TestModule&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  template <class F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

std::string FileDefining(void* symbol) {
  Dl_info info{};
  if (!symbol || !dladdr(symbol, &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

TEST(SharedLayer, TheModuleCallsTheProgramsLayer) {
  TestModule module;
  ASSERT_TRUE(module.Loaded()) << dlerror();
  // With a layer of its own the module's calls would reach its own copy.
  void* theirs = module.Get<void*()>("ModuleSetLastErrorAddress")();
  EXPECT_EQ(theirs, reinterpret_cast<void*>(&SetLastError));
  EXPECT_EQ(FileDefining(theirs), "libqx_platform.so");
}

TEST(SharedLayer, HandlesCrossBetweenProgramAndModule) {
  qx::test::TempMachine machine;
  TestModule module;
  ASSERT_TRUE(module.Loaded()) << dlerror();
  HANDLE mine = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(module.Get<DWORD(HANDLE)>("ModuleWait")(mine), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(module.Get<BOOL(HANDLE)>("ModuleSetEvent")(mine));
  EXPECT_EQ(WaitForSingleObject(mine, 0), static_cast<DWORD>(WAIT_OBJECT_0));

  HANDLE theirs = module.Get<HANDLE()>("ModuleCreateEvent")();
  ASSERT_NE(theirs, nullptr);
  EXPECT_TRUE(SetEvent(theirs));
  EXPECT_EQ(module.Get<DWORD(HANDLE)>("ModuleWait")(theirs), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(CloseHandle(theirs));
  EXPECT_TRUE(CloseHandle(mine));
  SetLastError(kUntouched);
  EXPECT_EQ(module.Get<DWORD(HANDLE)>("ModuleWait")(mine), static_cast<DWORD>(WAIT_FAILED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(SharedLayer, TheLastErrorIsOnePerThread) {
  TestModule module;
  ASSERT_TRUE(module.Loaded()) << dlerror();
  SetLastError(kUntouched);
  module.Get<void(DWORD)>("ModuleSetLastError")(ERROR_SHARING_VIOLATION);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(module.Get<DWORD()>("ModuleGetLastError")(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(SharedLayer, TheModuleReadsTheProgramsClock) {
  qx::test::TempMachine machine{{{"clock", {{"mode", "manual"}}}}};
  TestModule module;
  ASSERT_TRUE(module.Loaded()) << dlerror();
  ULONGLONG before = GetTickCount64();
  ASSERT_TRUE(qx::clock::Advance(5000));
  EXPECT_EQ(module.Get<ULONGLONG()>("ModuleTickCount")(), before + 5000);
}

}  // namespace
