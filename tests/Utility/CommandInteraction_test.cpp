#include "CommandInteraction.h"

#include <signal.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "child_pattern.h"
#include "fully_supported.h"
#include "qx/faults.h"
#include "qx/machine.h"
#include "qx/process.h"
#include "qx/testing.h"
#include "qx/utf8.h"

namespace {

using command_interaction::ByteBuffer;
using command_interaction::CommandChannel;
using command_interaction::CommandInteractor;
using command_interaction::QuoteArgument;
using qx::test::ChildPattern;
namespace fs = std::filesystem;

std::set<std::string> PipeFiles() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(qx::machine::HostPath("pipes")))
    names.insert(e.path().filename().string());
  return names;
}

// Reads as the tool runners do: while not ended, wait and read; then one last read.
std::string ReadToEnd(CommandChannel* ch) {
  std::string out;
  while (!ch->HasExited()) {
    ch->WaitForOutput(INFINITE);
    out += ch->ReadOutput();
  }
  return out + ch->ReadOutput();
}

TEST(QuoteArgument, QuotesOnlyWhatTheSplitterWouldChange) {
  struct Row {
    const wchar_t* in;
    const wchar_t* out;
  } rows[] = {
      {L"/enum", L"/enum"},
      {LR"(C:\dir\file.txt)", LR"(C:\dir\file.txt)"},
      {LR"(a\\b)", LR"(a\\b)"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"a\tb", L"\"a\tb\""},
      {L"a\nb", L"\"a\nb\""},
      {LR"(say "hi")", LR"("say \"hi\"")"},
      {LR"(C:\Program Files\)", LR"("C:\Program Files\\")"},
      {LR"(a\"b)", LR"("a\\\"b")"},
      {LR"({a b}\\)", LR"("{a b}\\\\")"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(QuoteArgument(std::wstring(r.in)), r.out);
    std::wstring line = L"p " + QuoteArgument(std::wstring(r.in));
    EXPECT_EQ(qx::process::SplitCommandLine(line), (std::vector<std::wstring>{L"p", r.in}));
  }
  EXPECT_EQ(QuoteArgument(std::string("a \"b\\\"")), "\"a \\\"b\\\\\\\"\"");
  EXPECT_EQ(QuoteArgument(std::string("plain")), "plain");
}

TEST(RunWithArgs, ArgumentsArriveUnchanged) {
  CommandInteractor ci;
  std::vector<std::wstring> args = {L"--print-args",         L"a b",        L"",          L"\"",
                                    LR"(C:\Program Files\)", L"x\\\\\"y",   L"tab\there", L"中文 text",
                                    L"{1234-abcd}",          L"line\nbreak"};
  CommandChannel* ch = ci.RunWithArgs(L"qx-testchild", args);
  ASSERT_NE(ch, nullptr);
  std::string expected;
  for (const auto& a : args) expected += qx::utf8::Encode(a) + "\n";
  EXPECT_EQ(ReadToEnd(ch), expected);
}

TEST(RunWithArgs, LineIsTwoBlanksThenTheArguments) {
  CommandInteractor ci;
  CommandChannel* ch = ci.RunWithArgs(L"qx-testchild", {L"--print-cmdline", L"/enum", L"{id}"});
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ReadToEnd(ch), "  --print-cmdline /enum {id}\n");
  // The narrow forms convert with their code page first.
  CommandChannel* ansi =
      ci.RunWithArgs(std::string("qx-testchild"), std::vector<std::string>{"--print-args", "\xD6\xD0\xCE\xC4"});
  ASSERT_NE(ansi, nullptr);
  EXPECT_EQ(ReadToEnd(ansi), "--print-args\n中文\n");
  CommandChannel* utf8 = ci.RunWithArgs(u8"qx-testchild", {u8"--print-args", u8"中文 x"});
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(ReadToEnd(utf8), "--print-args\n中文 x\n");
}

TEST(RunText, NarrowLinesConvertWithTheirCodePage) {
  CommandInteractor ci;
  CommandChannel* a = ci.RunA("qx-testchild --print-args \xD6\xD0\xCE\xC4");
  CommandChannel* u = ci.RunUtf8("qx-testchild --print-args 中文");
  ASSERT_TRUE(a && u);
  EXPECT_EQ(ReadToEnd(a), "--print-args\n中文\n");
  EXPECT_EQ(ReadToEnd(u), "--print-args\n中文\n");
}

TEST(CreateOverlappedPipe, NamesCarryTheProcessAndACounter) {
  qx::test::TempMachine machine;
  qx::test::ExpectFullySupported fully(machine);
  HANDLE r1, w1, r2, w2;
  auto before = PipeFiles();
  ASSERT_TRUE(command_interaction::CreateOverlappedPipe(&r1, &w1, nullptr, 0, FILE_FLAG_OVERLAPPED, 0));
  ASSERT_TRUE(command_interaction::CreateOverlappedPipe(&r2, &w2, nullptr, 0, 0, FILE_FLAG_OVERLAPPED));
  std::vector<std::string> added;
  for (const auto& n : PipeFiles())
    if (!before.count(n)) added.push_back(n);
  ASSERT_EQ(added.size(), 2u);
  char pid[16];
  std::snprintf(pid, sizeof pid, "%08x", static_cast<unsigned>(GetCurrentProcessId()));
  std::string prefix = std::string("remoteexeanon.") + pid + ".";
  for (const auto& n : added) {
    ASSERT_EQ(n.rfind(prefix, 0), 0u) << n;
    std::string counter = n.substr(prefix.size());
    EXPECT_EQ(counter.size(), 8u);
    EXPECT_EQ(counter.find_first_not_of("0123456789abcdef"), std::string::npos) << n;
  }
  EXPECT_EQ(std::stoul(added[1].substr(prefix.size()), nullptr, 16),
            std::stoul(added[0].substr(prefix.size()), nullptr, 16) + 1);
  for (HANDLE h : {r1, w1, r2, w2}) CloseHandle(h);
  EXPECT_EQ(PipeFiles(), before);  // removed with the server ends
}

TEST(CreateOverlappedPipe, RefusesOtherFlagsBeforeMakingAnything) {
  auto before = PipeFiles();
  HANDLE r = nullptr, w = nullptr;
  for (auto [readFlags, writeFlags] :
       {std::pair<DWORD, DWORD>{0x1, 0}, {0, FILE_FLAG_WRITE_THROUGH}, {FILE_FLAG_OVERLAPPED | 0x80, 0}}) {
    SetLastError(0);
    EXPECT_FALSE(command_interaction::CreateOverlappedPipe(&r, &w, nullptr, 0, readFlags, writeFlags));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(PipeFiles(), before);
}

TEST(Run, FailuresGiveNullAndTheLastError) {
  auto before = PipeFiles();
  CommandInteractor ci;
  SetLastError(0);
  EXPECT_EQ(ci.RunW(L"no-such-program"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The second pipe's client end fails: every end made so far is closed again.
  qx::faults::Add({{"call", "CreateFileW"}, {"nth", 2}, {"error", 231}});
  SetLastError(0);
  EXPECT_EQ(ci.RunW(L"qx-testchild"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  qx::faults::Clear();
  EXPECT_EQ(PipeFiles(), before);
}

TEST(Channel, OutputComesInChunksInOrder) {
  CommandInteractor ci;
  CommandChannel* ch = ci.RunW(L"qx-testchild --bytes 10000 --echo-stdin");
  ASSERT_NE(ch, nullptr);
  std::string got;
  while (got.size() < 10000) {
    ASSERT_TRUE(ch->WaitForOutput(INFINITE));
    got += ch->ReadOutput();
  }
  EXPECT_EQ(got, ChildPattern(10000));
  EXPECT_FALSE(ch->HasExited());  // it waits for input
  EXPECT_EQ(ch->GetExitCode(), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(ch->WriteInput(std::string("hello"), INFINITE));
  ASSERT_TRUE(ch->WaitForOutput(INFINITE));
  EXPECT_EQ(ch->ReadOutputAfter(0), "hello\r\n");  // n bytes arrive as n + 2
  ch->PostInput(std::wstring());                   // an empty line ends the echo
  EXPECT_TRUE(ch->WaitForExit(INFINITE));
  EXPECT_EQ(ch->ReadOutput(), "\r\n");
  EXPECT_EQ(ch->GetExitCode(), 0u);
}

TEST(Channel, NothingWrittenAfterTheEndIsLost) {
  CommandInteractor ci;
  CommandChannel* waited = ci.RunW(L"qx-testchild --bytes 100000 --quick-exit --exit 3");
  CommandChannel* looped = ci.RunW(L"qx-testchild --bytes 100000 --quick-exit");
  ASSERT_TRUE(waited && looped);
  EXPECT_TRUE(waited->WaitForExit(INFINITE));
  EXPECT_EQ(waited->ReadOutput(), ChildPattern(100000));
  EXPECT_EQ(waited->GetExitCode(), 3u);
  EXPECT_EQ(ReadToEnd(looped), ChildPattern(100000));
}

TEST(Channel, NoWaitDependsOnAGrandchildHoldingTheOutput) {
  std::string script = qx::machine::HostPath("drives/C/Windows/System32/detach");
  std::ofstream(script) << "#!/bin/sh\necho started\nsleep 600 &\n";
  chmod(script.c_str(), 0755);
  CommandInteractor ci;
  CommandChannel* ch = ci.RunW(L"detach");
  ASSERT_NE(ch, nullptr);
  DWORD pid = ch->GetProcessId();
  EXPECT_TRUE(ch->WaitForExit(INFINITE));
  EXPECT_EQ(ch->ReadOutput(), "started\n");
  EXPECT_EQ(ch->GetExitCode(), 0u);
  kill(-static_cast<pid_t>(pid), SIGKILL);  // the sleep left in the child's group
}

TEST(Channel, NoOutput) {
  CommandInteractor ci;
  CommandChannel* ch = ci.RunW(L"qx-testchild --exit 4");
  ASSERT_NE(ch, nullptr);
  EXPECT_FALSE(ch->WaitForOutput(INFINITE));
  EXPECT_TRUE(ch->HasExited());
  EXPECT_EQ(ch->ReadOutput(), "");
  EXPECT_EQ(ch->WaitAndReadOutput(INFINITE), "");
  EXPECT_EQ(ch->GetExitCode(), 4u);
}

TEST(Channel, BytesComeRawAndNulsStay) {
  CommandInteractor ci;
  CommandChannel* raw = ci.RunW(L"qx-testchild --raw 610062");
  CommandChannel* gbk = ci.RunW(L"qx-testchild --raw CEC4BCFE");
  CommandChannel* both = ci.RunW(L"qx-testchild --raw 410042 --stderr 70");
  ASSERT_TRUE(raw && gbk && both);
  ASSERT_TRUE(raw->WaitForExit(INFINITE));
  EXPECT_EQ(raw->ReadOutput(), std::string("a\0b", 3));
  ASSERT_TRUE(gbk->WaitForExit(INFINITE));
  EXPECT_EQ(gbk->ReadOutputW(), L"文件");  // the machine's ANSI code page is 936
  ASSERT_TRUE(both->WaitForExit(INFINITE));
  EXPECT_EQ(both->ReadOutput(), std::string("A\0B", 3) + ChildPattern(70));  // standard error too
}

// ANSI 1252 and OEM 850 read the bytes 82 E9 as "‚é" and "éÚ", so each wide form shows its page.
TEST(Channel, WideFormsUseTheAnsiPageNotTheOemPage) {
  qx::test::TempMachine machine{{{"codepages", {{"acp", 1252}, {"oemcp", 850}}}}};
  CommandInteractor ci;
  CommandChannel* read = ci.RunW(L"qx-testchild --raw 82E9");
  CommandChannel* echo = ci.RunW(L"qx-testchild --echo-stdin");
  CommandChannel* run = ci.RunA("qx-testchild --print-args \x82\xE9");
  ASSERT_TRUE(read && echo && run);
  ASSERT_TRUE(read->WaitForExit(INFINITE));
  EXPECT_EQ(read->ReadOutputW(), L"\u201A\u00E9");
  echo->PostInput(std::wstring(L"\u201A\u00E9"));
  echo->PostInput(std::wstring());
  ASSERT_TRUE(echo->WaitForExit(INFINITE));
  EXPECT_EQ(echo->ReadOutput(), "\x82\xE9\r\n\r\n");
  EXPECT_EQ(ReadToEnd(run), "--print-args\n\u201A\u00E9\n");
}

TEST(Channel, BufferCanBeConsumedInPlace) {
  CommandInteractor ci;
  CommandChannel* ch = ci.RunW(L"qx-testchild --bytes 200 --quick-exit");
  ASSERT_TRUE(ch && ch->WaitForExit(INFINITE));
  ASSERT_EQ(ch->OutputSize(), 200u);
  EXPECT_EQ(std::string(ch->OutputData(), 10), "0123456789");
  ch->ConsumeOutput(64);
  EXPECT_EQ(ch->OutputSize(), 136u);
  EXPECT_EQ(ch->OutputData()[0], '0');
  ch->ConsumeOutput(1000);
  EXPECT_EQ(ch->OutputSize(), 0u);
}

TEST(Channel, CloseKillsWithOneAndLaterWaitsReturnAtOnce) {
  CommandInteractor ci;
  CommandChannel* ch = ci.RunW(L"qx-testchild --sleep-ms 600000");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->GetExitCode(), static_cast<DWORD>(STILL_ACTIVE));
  ch->Close();
  EXPECT_EQ(ch->GetExitCode(), 1u);
  EXPECT_EQ(ch->GetProcessHandle(), nullptr);
  EXPECT_TRUE(ch->WaitForExit(INFINITE));
  EXPECT_TRUE(ch->HasExited());
  EXPECT_FALSE(ch->WaitForOutput(INFINITE));
  EXPECT_FALSE(ch->WriteInput(std::string("late"), INFINITE));
  ch->Close();
  EXPECT_EQ(ch->GetExitCode(), 1u);
}

TEST(Channel, InputToAnEndedChildFailsWithoutLosingItsOutput) {
  CommandInteractor ci;
  CommandChannel* ch = ci.RunW(L"qx-testchild --bytes 5000 --quick-exit");
  ASSERT_TRUE(ch && ch->WaitForExit(INFINITE));
  EXPECT_FALSE(ch->WriteInput(std::string("nobody reads"), INFINITE));
  EXPECT_EQ(ch->ReadOutput(), ChildPattern(5000));
}

TEST(Channel, RunAsyncCallsWithTheChannel) {
  CommandInteractor ci;
  CommandChannel* ch = ci.RunW(L"qx-testchild --bytes 64");
  ASSERT_NE(ch, nullptr);
  std::string seen;
  ci.RunW(L"qx-testchild")->RunAsync([&](CommandChannel* c) { seen = ReadToEnd(c); }).get();
  EXPECT_EQ(seen, "");
  ch->RunAsync([&](CommandChannel* c) { seen = ReadToEnd(c); }).get();
  EXPECT_EQ(seen, ChildPattern(64));
  EXPECT_THROW(ch->RunAsync(nullptr).get(), std::bad_function_call);
}

TEST(Interactor, DestroyingItKillsRunningChildrenAndJoins) {
  DWORD pid;
  {
    CommandInteractor ci;
    CommandChannel* ch = ci.RunW(L"qx-testchild --sleep-ms 600000");
    ASSERT_NE(ch, nullptr);
    pid = ch->GetProcessId();
    ch->PostInput(std::string("pending"));
  }
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1);  // ended and reaped
  EXPECT_EQ(errno, ESRCH);
}

TEST(Interactor, TokenFormRunsWithTheUsersEnvironment) {
  HANDLE token = nullptr;
  ASSERT_TRUE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token));
  CommandInteractor ci;
  CommandChannel* ch = ci.Run(L"", L"qx-testchild --print-env USERPROFILE --exit 6", token);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ReadToEnd(ch), "C:\\Users\\User\n");
  EXPECT_EQ(ch->GetExitCode(), 6u);
  CloseHandle(token);
}

TEST(Tokens, FollowTheMachinesUser) {
  LPVOID block = nullptr;
  ASSERT_TRUE(CreateEnvironmentBlock(&block, nullptr, FALSE));  // system variables only
  std::set<std::wstring> names;
  std::wstring temp;
  for (auto* p = static_cast<const wchar_t*>(block); *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    names.insert(entry.substr(0, entry.find(L'=')));
    if (entry.rfind(L"TEMP=", 0) == 0) temp = entry.substr(5);
  }
  EXPECT_TRUE(names.count(L"SystemRoot"));
  EXPECT_FALSE(names.count(L"USERPROFILE"));
  EXPECT_EQ(temp, L"C:\\Windows\\TEMP");
  EXPECT_TRUE(DestroyEnvironmentBlock(block));

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetLastError(0);
  EXPECT_FALSE(CreateEnvironmentBlock(&block, event, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  wchar_t line[] = L"qx-testchild";
  SetLastError(0);
  EXPECT_FALSE(CreateProcessAsUserW(event, nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);

  qx::test::TempMachine nobody(qx::machine::Json{{"user", {{"name", ""}}}});
  HANDLE token = nullptr;
  SetLastError(0);
  EXPECT_FALSE(WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
}

TEST(ByteBuffer, CompactsBeforeItGrows) {
  ByteBuffer b;
  EXPECT_EQ(b.Capacity(), 4096u);
  std::string a(3000, 'a'), c(2000, 'c');
  b.Append(a.data(), a.size());
  b.Consume(2000);
  b.Append(c.data(), c.size());  // 1000 + 2000 fit once moved to the front
  EXPECT_EQ(b.Capacity(), 4096u);
  EXPECT_EQ(std::string(b.Data(), b.Size()), std::string(1000, 'a') + c);
  std::string d(5000, 'd');
  b.Append(d.data(), d.size());
  EXPECT_EQ(b.Capacity(), 8000u);
  EXPECT_EQ(b.Size(), 8000u);
  b.Consume(8000);
  EXPECT_EQ(b.Size(), 0u);
}

}  // namespace
