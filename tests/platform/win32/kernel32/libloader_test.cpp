// The module loader: project-built modules by name or path, one counted handle per file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qx/files.h"
#include "qx/testing.h"
#include "qx/toolsinstall.h"
#include "untouched.h"
#include "test_paths.h"

namespace {

using qx::test::kUntouched;
namespace fs = std::filesystem;

const std::string kModule = qx::test::BinDir() + "/qxloadtest.dll";

using AddFn = int(int, int);
using CountFn = int();

template <class F>
F* Proc(HMODULE h, const char* name) {
  return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(h, name)));
}

// Whether the host file is mapped into this process (dlopen's own count is left as it was).
bool Mapped(const std::string& host) {
  void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// D:\mods holds a copy under another name, one without extension and a text file named like a module.
void PutCopies(const qx::test::TempMachine& machine) {
  fs::create_directories(machine.Path("drives/D/mods"));
  fs::copy_file(kModule, machine.Path("drives/D/mods/copy.dll"));
  fs::copy_file(kModule, machine.Path("drives/D/mods/plain"));
  std::ofstream(machine.Path("drives/D/mods/text.dll")) << "not a module\n";
}

TEST(Loader, NamesAndPathsFindTheirFileOrFail) {
  qx::test::TempMachine machine;
  PutCopies(machine);
  ASSERT_TRUE(SetCurrentDirectoryW(L"D:\\mods"));
  std::wstring program = qx::files::ProgramFolder() + L"\\qxloadtest.dll";
  struct Case {
    const char* what;
    std::wstring name;
    DWORD flags;
    DWORD error;  // 0: loads
  } cases[] = {
      {"bare name, from the program folder", L"qxloadtest", 0, 0},
      {"any case, with extension", L"QXLOADTEST.DLL", 0, 0},
      {"full path into the program folder", program, 0, 0},
      {"full path to a copy on D:", L"D:\\mods\\copy.dll", 0, 0},
      {"\".dll\" added to a path", L"D:/mods/copy", 0, 0},
      {"a copy only on D: is not found by name", L"copy", 0, ERROR_MOD_NOT_FOUND},
      {"not from the current folder either", L"copy.dll", 0, ERROR_MOD_NOT_FOUND},
      {"nor by a relative path", L"mods\\copy.dll", 0, ERROR_MOD_NOT_FOUND},
      {"a trailing dot names the file without extension", L"D:\\mods\\plain.", 0, 0},
      {"so no \".dll\" is added after it", L"qxloadtest.", 0, ERROR_MOD_NOT_FOUND},
      {"the system folder only, with the flag", L"qxloadtest", LOAD_LIBRARY_SEARCH_SYSTEM32, ERROR_MOD_NOT_FOUND},
      {"missing", L"nothere", 0, ERROR_MOD_NOT_FOUND},
      {"missing path", L"D:\\mods\\nothere.dll", 0, ERROR_MOD_NOT_FOUND},
      {"a text file", L"D:\\mods\\text.dll", 0, ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(kUntouched);
    HMODULE h = LoadLibraryExW(c.name.c_str(), nullptr, c.flags);
    if (c.error) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_NE(h, nullptr) << GetLastError();
    AddFn* add = Proc<AddFn>(h, "LoaderAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(h));
  }
  HMODULE narrow = LoadLibraryA("qxloadtest.dll");
  EXPECT_NE(narrow, nullptr);
  EXPECT_TRUE(FreeLibrary(narrow));
  EXPECT_FALSE(Mapped(kModule));
}

TEST(Loader, TwoLoadsShareOneHandleUnmappedAtTheLastFree) {
  qx::test::TempMachine machine;
  std::wstring path = qx::files::ProgramFolder() + L"\\qxloadtest.dll";
  HMODULE first = LoadLibraryW(L"qxloadtest");
  HMODULE second = LoadLibraryW(path.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(GetModuleHandleW(L"QXLOADTEST"), first);
  wchar_t name[MAX_PATH];
  ASSERT_EQ(GetModuleFileNameW(first, name, MAX_PATH), path.size());
  EXPECT_EQ(std::wstring(name), path);
  EXPECT_EQ(Proc<CountFn>(first, "LoaderCount")(), 1);
  EXPECT_EQ(Proc<CountFn>(second, "LoaderCount")(), 2);  // one mapping

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(Mapped(kModule));
  EXPECT_NE(GetProcAddress(first, "LoaderCount"), nullptr);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(Mapped(kModule));
  SetLastError(kUntouched);
  EXPECT_EQ(GetProcAddress(first, "LoaderCount"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetModuleHandleW(L"qxloadtest.dll"), nullptr);

  HMODULE again = LoadLibraryW(L"qxloadtest");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);  // handles are never reused
  EXPECT_EQ(Proc<CountFn>(again, "LoaderCount")(), 1);
  EXPECT_TRUE(FreeLibrary(again));
}

TEST(Loader, TheMachineHidesModulesAndExportsAndListsSystemOnes) {
  qx::test::TempMachine machine(qx::machine::Json::parse(R"({"modules": [
      {"name": "qxloadtest.dll", "hide": ["LoaderAdd"]},
      {"name": "copy", "missing": true},
      {"name": "WinInet.dll", "missing": true},
      {"name": "D3DCompiler_47.dll", "system": true}]})"));
  PutCopies(machine);
  HMODULE h = LoadLibraryW(L"qxloadtest");
  ASSERT_NE(h, nullptr);
  SetLastError(kUntouched);
  EXPECT_EQ(GetProcAddress(h, "LoaderAdd"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_NE(GetProcAddress(h, "LoaderCount"), nullptr);
  EXPECT_TRUE(FreeLibrary(h));

  for (const wchar_t* name : {L"D:\\mods\\copy.dll", L"wininet"}) {
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    SetLastError(kUntouched);
    EXPECT_EQ(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }

  HMODULE d3d = LoadLibraryExW(L"d3dcompiler_47", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(LoadLibraryW(L"D3DCompiler_47.dll"), d3d);  // the bare search reaches System32
  EXPECT_EQ(GetModuleHandleW(L"D3DCOMPILER_47.DLL"), d3d);
  EXPECT_EQ(GetProcAddress(d3d, "D3DCompile"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(d3d));
  EXPECT_TRUE(FreeLibrary(d3d));
  EXPECT_EQ(GetModuleHandleW(L"D3DCompiler_47.dll"), nullptr);
  EXPECT_EQ(LoadLibraryExW(L"D3DCompiler_46", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);

  machine.Set("modules", qx::machine::Json::array());
  EXPECT_EQ(LoadLibraryExW(L"D3DCompiler_47", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE copy = LoadLibraryW(L"D:\\mods\\copy.dll");
  EXPECT_NE(copy, nullptr);
  EXPECT_TRUE(FreeLibrary(copy));
}

TEST(Loader, SystemModulesInstalledIntoSystem32LoadFromThere) {
  qx::test::TempMachine machine;
  std::string built = machine.Path("built");
  fs::create_directories(built);
  fs::copy_file(kModule, built + "/qxsystest.dll");
  std::ofstream(built + "/readme.txt") << "not a module\n";
  std::string error;
  ASSERT_TRUE(qx::toolsinstall::InstallModules(built, L"C:\\Windows\\System32", &error)) << error;
  EXPECT_TRUE(fs::exists(machine.Path("drives/C/Windows/System32/qxsystest.dll")));
  EXPECT_FALSE(fs::exists(machine.Path("drives/C/Windows/System32/readme.txt")));
  EXPECT_TRUE(qx::toolsinstall::InstallModules(built + "/none", L"C:\\Windows\\System32", &error));

  HMODULE h = LoadLibraryExW(L"qxsystest", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_EQ(LoadLibraryW(L"qxsystest"), h);
  EXPECT_NE(GetProcAddress(h, "LoaderAdd"), nullptr);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(FreeLibrary(h));
}

}  // namespace
