// A child process (qx-testchild --hold and its kin) that keeps a file open until it is killed.
#pragma once
#include <signal.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace qx::test {

// qx-testchild --hold: a child process with the file open until it is killed.
class Holder {
 public:
  Holder(const std::wstring& path, const std::wstring& access, const std::wstring& share,
         const std::wstring& program = L"qx-testchild")
      : Holder(program + L" --hold \"" + path + L"\" " + access + L" " + share) {}
  // A command line of its own (qx-testchild --hold-host, --open-image): its first line is the reply,
  // and the child waits to be killed after it.
  explicit Holder(std::wstring line) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, &sa, 0));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
    EXPECT_TRUE(started_) << GetLastError();
    CloseHandle(write);
    char c;
    DWORD n = 0;
    while (started_ && ReadFile(read, &c, 1, &n, nullptr) && n == 1 && c != '\n') reply_ += c;  // its open is done
    CloseHandle(read);
  }
  ~Holder() { Kill(); }
  const std::string& Reply() const { return reply_; }
  uint32_t Pid() const { return pi_.dwProcessId; }
  // kill -9: the holder gets no chance to close anything.
  void Kill() {
    if (!started_) return;
    started_ = false;
    kill(static_cast<pid_t>(pi_.dwProcessId), SIGKILL);
    WaitForSingleObject(pi_.hProcess, INFINITE);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
  std::string reply_;
};

}  // namespace qx::test
