#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WindowsUtility.h"
#include "host_files.h"
#include "network_probe.h"
#include "qx/faults.h"
#include "qx/testing.h"

namespace {

namespace fs = std::filesystem;
using qx::machine::Json;

// A loopback listener: answers each request with the given text, or (empty) never answers.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    EXPECT_EQ(listen(fd_, 4), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    std::vector<int> held;
    for (;;) {
      int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) break;
      char buf[4096];
      ssize_t n = recv(conn, buf, sizeof buf, 0);  // the request (small enough for one read here)
      if (n > 0 && !answer_.empty()) send(conn, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      if (answer_.empty()) {
        held.push_back(conn);  // a stalling server keeps the connection open and silent
        continue;
      }
      close(conn);
    }
    for (int c : held) close(c);
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::wstring Loopback(int port) { return L"http://127.0.0.1:" + std::to_wstring(port) + L"/"; }

TEST(IsNetworkAvailable, AnAnsweringServerCountsWhateverItsStatus) {
  qx::test::TempMachine machine;
  LoopbackServer notFound("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  SetProbeUrl(Loopback(notFound.Port()));
  EXPECT_TRUE(WinUtil::IsNetworkAvailable());
}

TEST(IsNetworkAvailable, AClosedPortOrAStallingServerIsNoNetwork) {
  qx::test::TempMachine machine;
  int port = 0;
  {
    LoopbackServer gone("x");
    port = gone.Port();
  }
  SetProbeUrl(Loopback(port));
  EXPECT_FALSE(WinUtil::IsNetworkAvailable());

  LoopbackServer stalling("");  // the total time-out ends the call
  SetProbeUrl(Loopback(stalling.Port()));
  EXPECT_FALSE(WinUtil::IsNetworkAvailable());

  SetProbeUrl(L"not an address");
  EXPECT_FALSE(WinUtil::IsNetworkAvailable());
}

TEST(UniqueNames, EightThreadsGetEightNamesInOrder) {
  qx::test::TempMachine machine;
  fs::create_directories(machine.Path("drives/C/conv"));
  std::ofstream(machine.Path("drives/C/conv/b.txt")) << "x";
  std::vector<std::wstring> names(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i)
    threads.emplace_back([&, i] { names[i] = WinUtil::MakeUniqueConvertFileName(L"C:\\conv\\b.txt", true); });
  for (auto& t : threads) t.join();
  std::set<std::wstring> got(names.begin(), names.end());
  std::set<std::wstring> expected{L"C:\\conv\\b_convert.txt"};
  for (int n = 0; n < 7; ++n) expected.insert(L"C:\\conv\\b_convert(" + std::to_wstring(n) + L").txt");
  EXPECT_EQ(got, expected);
  for (const auto& name : names) EXPECT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);

  const struct {
    const char* what;
    std::wstring path;
    bool suffix;
    std::wstring name;
  } cases[] = {
      {"a free path is itself", L"C:\\conv\\free.txt", true, L"C:\\conv\\free.txt"},
      {"no suffix: the (0) form first", L"C:\\conv\\b.txt", false, L"C:\\conv\\b(0).txt"},
      {"the audio form makes no file", L"C:\\conv\\b.txt", true, L"C:\\conv\\b_sdAudio.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WinUtil::MakeUniqueAudioFileName(c.path, c.suffix), c.name);
  }
  EXPECT_EQ(GetFileAttributesW(L"C:\\conv\\b_sdAudio.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST(Counter, EachValueOnceAcrossThreads) {
  std::vector<std::vector<int>> seen(8);
  std::vector<std::thread> threads;
  for (auto& list : seen)
    threads.emplace_back([&list] {
      for (int i = 0; i < 1000; ++i) list.push_back(std::stoi(WinUtil::NextCounterText()));
    });
  for (auto& t : threads) t.join();
  std::set<int> all;
  for (const auto& list : seen) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), 8000u);
  EXPECT_EQ(*all.rbegin() - *all.begin(), 7999);
}

TEST(DateTexts, UtcPlus8CarriesTheDate) {
  const struct {
    const char* now;
    const wchar_t* plus8;
    const wchar_t* date;
    uint64_t stamp;
  } cases[] = {
      {"2024-12-31T20:30:05Z", L"2025-01-01-04-30-05", L"2024 / 12 / 31", 241231203005ULL},
      {"2024-02-28T16:00:00Z", L"2024-02-29-00-00-00", L"2024 / 02 / 28", 240228160000ULL},
      {"2023-06-01T03:04:05Z", L"2023-06-01-11-04-05", L"2023 / 06 / 01", 230601030405ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    qx::test::TempMachine machine(Json{{"clock", {{"mode", "manual"}, {"now", c.now}}}});
    EXPECT_EQ(WinUtil::GetUtcPlus8TimeText(), c.plus8);
    EXPECT_EQ(WinUtil::GetUtcDateText(), c.date);
    EXPECT_EQ(WinUtil::GetUtcStampNumber(), c.stamp);
  }
}

TEST(PathParts, FolderTitleAndExtension) {
  const struct {
    std::wstring path, folder, title, ext;
  } cases[] = {
      {L"C:\\a\\b.txt", L"C:\\a\\", L"b", L"txt"},
      {L"C:\\a.d\\b.tar.gz", L"C:\\a.d\\", L"b.tar", L"gz"},
      {L"C:\\a.d\\noext", L"C:\\a.d\\", L"noext", L"d\\noext"},
      {L"plain", L"", L"plain", L"plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(WinUtil::GetFileFolder(c.path), c.folder);
    EXPECT_EQ(WinUtil::GetFileTitle(c.path), c.title);
    EXPECT_EQ(WinUtil::GetFileExt(c.path), c.ext);
  }
}

TEST(TextBuffers, StripQuotesAndLowerCase) {
  const struct {
    const wchar_t* in;
    bool ok;
    const wchar_t* out;
  } cases[] = {
      {L"\"C:\\x y\\a.exe\" /s", true, L"C:\\x y\\a.exe"},
      {L"no quote", false, L"no quote"},
      {L"", false, L""},
      {L"\"", false, L""},
  };
  for (const auto& c : cases) {
    wchar_t buffer[MAX_PATH];
    wcscpy_s(buffer, MAX_PATH, c.in);
    EXPECT_EQ(WinUtil::StripQuotes(buffer), c.ok);
    EXPECT_STREQ(buffer, c.out);
  }
  wchar_t mixed[] = L"ABC xyz ÄÖ";
  WinUtil::AsciiToLower(mixed);
  EXPECT_STREQ(mixed, L"abc xyz ÄÖ");
}

TEST(SingleInstance, ASecondInstanceFindsTheMutex) {
  {
    qx::test::TempMachine machine;
    HANDLE first = CreateMutexW(nullptr, FALSE, L"QXReNewSystem.exe");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(WinUtil::ActivateRunningInstance(L"青岫重装"));
    CloseHandle(first);
  }
  qx::test::TempMachine fresh;
  EXPECT_FALSE(WinUtil::ActivateRunningInstance(L"青岫重装"));
  EXPECT_TRUE(WinUtil::ActivateRunningInstance(L"青岫重装"));  // the first call kept its handle
}

TEST(ExeDir, TheProgramsFolderWithoutBackslash) {
  qx::test::TempMachine machine;
  EXPECT_EQ(WinUtil::GetExeDir(), L"C:\\Program Files\\QXReNewSystem\\bin");
  wchar_t buffer[MAX_PATH];
  WinUtil::GetExeDirToBuffer(buffer);
  EXPECT_STREQ(buffer, L"C:\\Program Files\\QXReNewSystem\\bin");
  EXPECT_EQ(WinUtil::GetLocalAppDataProductDir(), WinUtil::GetLocalAppDataDir() + L"\\QXReNewSystem\\");
  EXPECT_FALSE(WinUtil::GetLocalAppDataDir().empty());
}

TEST(Monitors, CountInfosAndTheCachedScale) {
  qx::test::TempMachine machine(
      Json{{"monitors", Json::array({{{"width", 1920}, {"height", 1080}},
                                     {{"width", 1280}, {"height", 1024}, {"dpi", 144}, {"primary", true}}})}});
  EXPECT_EQ(WinUtil::GetMonitorCount(), 2);
  std::vector<MONITORINFO> infos = WinUtil::GetMonitorInfos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].cbSize, 40u);
  EXPECT_EQ(infos[0].rcMonitor.right - infos[0].rcMonitor.left, 1920);
  EXPECT_EQ(infos[1].rcMonitor.bottom - infos[1].rcMonitor.top, 1024);
  std::vector<std::thread> threads;  // first callers race to fill the cache
  std::atomic<int> wrong{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { wrong += WinUtil::GetDpiScaleX() != 1.5 || WinUtil::GetDpiScaleY() != 1.5; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  qx::test::TempMachine plain;
  EXPECT_EQ(WinUtil::GetDpiScaleX(), 1.5);  // computed once for the process
}

TEST(Files, DeleteByPrefixSizeAndPreview) {
  qx::test::TempMachine machine;
  fs::create_directories(machine.Path("drives/C/logs/log.keep"));
  for (const char* name : {"log1.txt", "log2.txt", "other.txt"})
    std::ofstream(machine.Path(std::string("drives/C/logs/") + name)) << "12345";
  EXPECT_EQ(WinUtil::GetFileSizeLow(L"C:\\logs\\log1*"), 5u);
  EXPECT_EQ(WinUtil::GetFileSizeLow(L"C:\\logs\\none*"), 0u);
  EXPECT_TRUE(WinUtil::DeleteFilesByPrefix(L"C:\\logs\\log"));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(machine.Path("drives/C/logs"))) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"log.keep", "other.txt"}));
  EXPECT_GT(WinUtil::GetFreeSpace(L"C:\\logs"), 0u);

  const struct {
    double w, h, fitW, fitH;
  } cases[] = {{100, 50, 100, 50}, {790, 295, 395, 147.5}, {395, 100, 395, 100}, {200, 590, 100, 295}};
  for (const auto& c : cases) {
    double w = c.w, h = c.h;
    WinUtil::FitToPreviewSize(w, h);
    EXPECT_DOUBLE_EQ(w, c.fitW);
    EXPECT_DOUBLE_EQ(h, c.fitH);
  }
}

TEST(Conversions, OemUtf8AndBack) {
  qx::test::TempMachine machine;  // code page 936
  EXPECT_EQ(WinUtil::WideToOem(L"a中"), "a\xD6\xD0");
  EXPECT_EQ(WinUtil::WideToUtf8A(L"a中"), "a\xE4\xB8\xAD");
  EXPECT_EQ(WinUtil::Utf8ToWideS("a\xE4\xB8\xAD"), L"a中");
  EXPECT_EQ(WinUtil::WideToOem(L""), "");
}

// The machine's user: an administrator elevated or not, or a plain user.
Json User(bool admin, bool elevated) { return Json{{"user", {{"admin", admin}, {"elevated", elevated}}}}; }

TEST(Elevation, AdminTokenHoldsAdministratorsWhateverTheElevation) {
  struct Row {
    const char* what;
    bool admin, elevated, adminToken;
  } rows[] = {
      {"elevated administrator", true, true, true},
      {"limited administrator: the group is there, deny-only", true, false, true},
      {"plain user", false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(User(r.admin, r.elevated));
    EXPECT_EQ(WinUtil::IsAdminToken(), r.adminToken);
    for (const char* call : {"OpenProcessToken", "GetTokenInformation"}) {
      qx::faults::Add({{"call", call}, {"error", ERROR_ACCESS_DENIED}});
      EXPECT_FALSE(WinUtil::IsAdminToken()) << call;
      qx::faults::Clear();
    }
  }
}

// RunAsAdmin restarts this very program; a one-shot CreateProcessW fault stands in for that start,
// and whether it was used up shows whether the shell tried to start it.
TEST(Elevation, RunAsAdminAsksTheShellOnlyWhenNotElevated) {
  struct Row {
    const char* what;
    bool admin, elevated;
    bool result, startTried;
  } rows[] = {
      {"elevated: nothing to do", true, true, false, false},
      {"limited administrator: started elevated", true, false, true, true},
      {"plain user: the shell refuses", false, false, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    qx::test::TempMachine machine(User(r.admin, r.elevated));
    qx::faults::Add({{"call", "CreateProcessW"}, {"nth", 1}, {"error", ERROR_ACCESS_DENIED}});
    EXPECT_EQ(WinUtil::RunAsAdmin(), r.result);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"qx-testchild --exit 0";
    BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    EXPECT_EQ(started != FALSE, r.startTried) << "the one-shot fault is still waiting";
    if (started) {
      WaitForSingleObject(pi.hProcess, INFINITE);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    qx::faults::Clear();
  }
}

TEST(Taskbar, ShowAndHideAreTabsOfTheTaskbarList) {
  qx::test::TempMachine machine;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  WinUtil::ShowInTaskbar(reinterpret_cast<HWND>(0x40), true);
  WinUtil::ShowInTaskbar(reinterpret_cast<HWND>(0x40), false);
  CoUninitialize();
  WinUtil::ShowInTaskbar(reinterpret_cast<HWND>(0x40), true);  // no apartment: nothing happens
  EXPECT_EQ(hostfs::Get("out/taskbar.jsonl"),
            "{\"call\":\"HrInit\"}\n{\"call\":\"AddTab\",\"hwnd\":64}\n"
            "{\"call\":\"HrInit\"}\n{\"call\":\"DeleteTab\",\"hwnd\":64}\n");
}

TEST(Network, InternetFromTheNetworkListWithABalancedApartment) {
  qx::test::TempMachine machine;
  for (bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    machine.Set("network.online", online);
    EXPECT_EQ(WinUtil::IsInternetConnected(), online);
    // The apartment the call entered is gone again: this thread may still choose another mode.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }
}

}  // namespace
