#include <signal.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "qx/faults.h"

namespace {

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  explicit Pipe(BOOL inherit = FALSE) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, inherit};
    EXPECT_TRUE(CreatePipe(&read, &write, &sa, 0));
  }
  ~Pipe() {
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
  }
  void Close(HANDLE& end) {
    EXPECT_TRUE(CloseHandle(end));
    end = nullptr;
  }
};

bool Put(HANDLE h, const std::string& text) {
  DWORD n = 0;
  BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  return ok && n == text.size();
}

DWORD Available(HANDLE h) {
  DWORD total = 0xFFFFFFFF;
  EXPECT_TRUE(PeekNamedPipe(h, nullptr, 0, nullptr, &total, nullptr)) << GetLastError();
  return total;
}

TEST(AnonymousPipe, PeekCountsWhatWaits) {
  Pipe p;
  EXPECT_EQ(Available(p.read), 0u);
  ASSERT_TRUE(Put(p.write, "hello"));
  ASSERT_TRUE(Put(p.write, ""));
  EXPECT_EQ(Available(p.read), 5u);
  char buf[16];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(p.read, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "hel");
  EXPECT_EQ(Available(p.read), 2u);
  // Counts only: a buffer is not served.
  DWORD total = 0;
  EXPECT_FALSE(PeekNamedPipe(p.read, buf, sizeof buf, &n, &total, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(AnonymousPipe, ReadAfterTheWriterClosed) {
  Pipe p;
  ASSERT_TRUE(Put(p.write, "last"));
  p.Close(p.write);
  char buf[16];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(p.read, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "last");
  EXPECT_FALSE(ReadFile(p.read, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(n, 0u);
  DWORD total = 0;
  EXPECT_FALSE(PeekNamedPipe(p.read, nullptr, 0, nullptr, &total, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST(AnonymousPipe, WriteWithoutReaderFailsWithoutSignal) {
  Pipe p;
  p.Close(p.read);
  EXPECT_FALSE(Put(p.write, "nobody"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(AnonymousPipe, EachEndOneDirection) {
  Pipe p;
  char c;
  DWORD n;
  EXPECT_FALSE(ReadFile(p.write, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(WriteFile(p.read, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(PeekNamedPipe(p.write, nullptr, 0, nullptr, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE end = p.read;
  p.Close(p.read);
  EXPECT_FALSE(CloseHandle(end));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(AnonymousPipe, AMegabyteWholeThroughABlockingWrite) {
  Pipe p;
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    DWORD n;
    while (ReadFile(p.read, buf, sizeof buf, &n, nullptr)) got.append(buf, n);
  });
  EXPECT_TRUE(Put(p.write, data));
  p.Close(p.write);
  reader.join();
  EXPECT_TRUE(got == data);
}

TEST(AnonymousPipe, FaultRuleFailsTheCall) {
  qx::faults::Add({{"call", "CreatePipe"}, {"nth", 1}, {"error", ERROR_NOT_ENOUGH_MEMORY}});
  HANDLE r = nullptr, w = nullptr;
  EXPECT_FALSE(CreatePipe(&r, &w, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  CloseHandle(r);
  CloseHandle(w);
  qx::faults::Clear();
}

// The ends as a child's standard input and output.
TEST(AnonymousPipe, ChildReadsAndWritesThroughTheEnds) {
  Pipe in(TRUE), out(TRUE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.read;
  si.hStdOutput = out.write;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"qx-testchild --echo-stdin";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  in.Close(in.read);
  out.Close(out.write);
  ASSERT_TRUE(Put(in.write, "echo\n"));
  in.Close(in.write);  // end of file ends the child
  std::string got;
  char buf[256];
  DWORD n;
  while (ReadFile(out.read, buf, sizeof buf, &n, nullptr)) got.append(buf, n);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(got, "echo\n");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

}  // namespace
