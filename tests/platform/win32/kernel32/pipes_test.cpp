#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qx/machine.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

std::wstring PipeName(const std::wstring& name) { return L"\\\\.\\pipe\\" + name; }

HANDLE Server(const std::wstring& name, DWORD flags = 0) {
  return CreateNamedPipeW(PipeName(name).c_str(), PIPE_ACCESS_INBOUND | flags, 0, 1, 0, 0, 0, nullptr);
}

HANDLE Client(const std::wstring& name, DWORD flags = 0) {
  return CreateFileW(PipeName(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags,
                     nullptr);
}

std::string SocketPath(const std::string& file) { return qx::machine::HostPath("pipes/" + file); }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// What one completion routine saw.
struct Completion {
  DWORD error = 0xFFFFFFFF;
  DWORD bytes = 0;
  DWORD thread = 0;
  int calls = 0;
};

// An OVERLAPPED that carries the Completion it reports to.
struct Request : OVERLAPPED {
  Completion* seen;
  explicit Request(Completion* c) : OVERLAPPED{}, seen(c) {}
};

void WINAPI Done(DWORD error, DWORD bytes, LPOVERLAPPED ov) {
  Completion* c = static_cast<Request*>(ov)->seen;
  c->error = error;
  c->bytes = bytes;
  c->thread = GetCurrentThreadId();
  ++c->calls;
}

// Runs this thread's APCs until the completion has come.
void AwaitCompletion(const Completion& c) {
  while (c.calls == 0) SleepEx(INFINITE, TRUE);
}

TEST(NamedPipes, BindALowerCasedPrivateSocketThatGoesWithTheServer) {
  HANDLE server = Server(L"Test.MixedCase");
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string path = SocketPath("test.mixedcase");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(qx::machine::HostPath("pipes").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  HANDLE client = CreateFileW(L"\\\\.\\PIPE\\TEST.mixedcase", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_EQ(Client(L"test.mixedcase"), INVALID_HANDLE_VALUE);  // its one instance is taken
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  EXPECT_TRUE(CloseHandle(server));
  EXPECT_FALSE(Exists(path));
  SetLastError(0);
  EXPECT_EQ(Client(L"test.mixedcase"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  CloseHandle(client);
}

TEST(NamedPipes, RefuseWhatIsNotBuilt) {
  struct Row {
    DWORD openMode, pipeMode, instances;
  } rows[] = {{PIPE_ACCESS_OUTBOUND, 0, 1},
              {PIPE_ACCESS_INBOUND, PIPE_NOWAIT, 1},
              {PIPE_ACCESS_INBOUND, PIPE_READMODE_MESSAGE, 1},  // message reads of a byte pipe
              {PIPE_ACCESS_INBOUND | 0x1000, 0, 1},
              {PIPE_ACCESS_INBOUND, 0, 0},
              {PIPE_ACCESS_INBOUND, 0, PIPE_UNLIMITED_INSTANCES + 1}};
  for (const Row& r : rows) {
    SetLastError(0);
    EXPECT_EQ(CreateNamedPipeW(PipeName(L"refused").c_str(), r.openMode, r.pipeMode, r.instances, 0, 0, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(Exists(SocketPath("refused")));
  }
  SetLastError(0);
  EXPECT_EQ(CreateNamedPipeW(L"\\\\.\\notapipe\\x", PIPE_ACCESS_INBOUND, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  SetLastError(0);
  EXPECT_EQ(Client(L"nobody-listens"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(NamedPipes, ReplaceADeadLeftoverButNotALiveServer) {
  std::string path = SocketPath("leftover");
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);  // the file stays, nobody listens
  HANDLE server = Server(L"leftover");
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  SetLastError(0);
  EXPECT_EQ(Server(L"leftover"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // The probe of the second attempt did not take the instance.
  HANDLE client = Client(L"leftover");
  EXPECT_NE(client, INVALID_HANDLE_VALUE);
  CloseHandle(client);
  CloseHandle(server);
}

TEST(NamedPipes, DropAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  HANDLE server = Server(L"other-user");
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // Past the folder's own protection, so that only the peer check is left.
  std::string path = SocketPath("other-user");
  for (const std::string& folder : {qx::machine::Root(), qx::machine::HostPath("pipes")}) chmod(folder.c_str(), 0711);
  chmod(path.c_str(), 0666);
  pid_t pid = fork();
  if (pid == 0) {
    if (setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    char hello = 'C', answer = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    send(fd, &hello, 1, MSG_NOSIGNAL);            // may already find the peer gone
    _exit(recv(fd, &answer, 1, 0) == 1 ? 5 : 0);  // dropped without an answer
  }
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const std::string& folder : {qx::machine::Root(), qx::machine::HostPath("pipes")}) chmod(folder.c_str(), 0700);
  HANDLE client = Client(L"other-user");  // the instance is still free for the owner
  EXPECT_NE(client, INVALID_HANDLE_VALUE);
  CloseHandle(client);
  CloseHandle(server);
}

TEST(NamedPipes, WorkPastTheSocketPathLimit) {
  std::wstring name(90, L'n');
  HANDLE server = Server(name);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = Client(name);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  char buf[8];
  EXPECT_TRUE(WriteFile(client, "long", 4, &n, nullptr));
  EXPECT_TRUE(ReadFile(server, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "long");
  CloseHandle(client);
  CloseHandle(server);
}

TEST(OverlappedIo, ReadCompletesOnTheIssuingThreadWithWhatIsThere) {
  HANDLE server = Server(L"ov-read", FILE_FLAG_OVERLAPPED);
  HANDLE client = Client(L"ov-read");
  char buf[4096];
  Completion c;
  Request req(&c);
  DWORD reader = 0;
  std::thread t([&] {
    reader = GetCurrentThreadId();
    ASSERT_TRUE(ReadFileEx(server, buf, sizeof buf, &req, Done));
    AwaitCompletion(c);
  });
  DWORD n;
  EXPECT_TRUE(WriteFile(client, "0123456789", 10, &n, nullptr));
  t.join();
  EXPECT_EQ(c.error, 0u);
  EXPECT_EQ(c.bytes, 10u);
  EXPECT_EQ(c.thread, reader);
  EXPECT_EQ(req.InternalHigh, 10u);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  DWORD available = 99;
  EXPECT_TRUE(PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 0u);
  CloseHandle(client);
  CloseHandle(server);
}

TEST(OverlappedIo, AMegabyteWriteCompletesWhole) {
  HANDLE server = Server(L"ov-write");
  HANDLE client = Client(L"ov-write", FILE_FLAG_OVERLAPPED);
  std::vector<char> data(1 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread reader([&] {
    char buf[65536];
    DWORD n;
    while (received.size() < data.size() && ReadFile(server, buf, sizeof buf, &n, nullptr)) received.append(buf, n);
  });
  Completion c;
  Request req(&c);
  ASSERT_TRUE(WriteFileEx(client, data.data(), static_cast<DWORD>(data.size()), &req, Done));
  AwaitCompletion(c);
  EXPECT_EQ(c.error, 0u);
  EXPECT_EQ(c.bytes, data.size());
  reader.join();
  EXPECT_EQ(received, std::string(data.begin(), data.end()));
  CloseHandle(client);
  CloseHandle(server);
}

TEST(OverlappedIo, PeerCloseBreaksReadsAndWrites) {
  HANDLE server = Server(L"ov-broken", FILE_FLAG_OVERLAPPED);
  HANDLE client = Client(L"ov-broken", FILE_FLAG_OVERLAPPED);
  char buf[16];
  Completion c;
  Request req(&c);
  ASSERT_TRUE(ReadFileEx(server, buf, sizeof buf, &req, Done));
  CloseHandle(client);
  AwaitCompletion(c);
  EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(c.bytes, 0u);
  Completion again;
  Request req2(&again);
  SetLastError(0);
  EXPECT_FALSE(ReadFileEx(server, buf, sizeof buf, &req2, Done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  DWORD n;
  SetLastError(0);
  EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(server);

  // A write without a reader fails, and no SIGPIPE reaches the process.
  server = Server(L"ov-noreader");
  client = Client(L"ov-noreader", FILE_FLAG_OVERLAPPED);
  CloseHandle(server);
  SetLastError(0);
  EXPECT_FALSE(WriteFileEx(client, "x", 1, &req2, Done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  EXPECT_EQ(again.calls, 0);
  CloseHandle(client);
}

TEST(OverlappedIo, CloseHandleAbortsPendingRequests) {
  HANDLE server = Server(L"ov-abort", FILE_FLAG_OVERLAPPED);
  HANDLE client = Client(L"ov-abort");
  char a[16], b[16];
  Completion ca, cb;
  Request ra(&ca), rb(&cb);
  ASSERT_TRUE(ReadFileEx(server, a, sizeof a, &ra, Done));
  ASSERT_TRUE(ReadFileEx(server, b, sizeof b, &rb, Done));
  EXPECT_TRUE(CloseHandle(server));
  // Both completions are queued by the time CloseHandle returns.
  EXPECT_EQ(SleepEx(0, TRUE), WAIT_IO_COMPLETION);
  EXPECT_EQ(ca.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(cb.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(ca.calls + cb.calls, 2);
  CloseHandle(client);
}

TEST(OverlappedIo, NeedOverlappedHandles) {
  HANDLE server = Server(L"ov-plain");
  HANDLE client = Client(L"ov-plain");
  char buf[4];
  Completion c;
  Request req(&c);
  SetLastError(0);
  EXPECT_FALSE(ReadFileEx(server, buf, sizeof buf, &req, Done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SetHandleInformation(server, HANDLE_FLAG_INHERIT, 0));
  CloseHandle(client);
  CloseHandle(server);
  SetLastError(0);
  EXPECT_FALSE(SetHandleInformation(server, HANDLE_FLAG_INHERIT, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// An event-driven request: a manual-reset event in an OVERLAPPED.
struct EventRequest : OVERLAPPED {
  EventRequest() : OVERLAPPED{} { hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr); }
  ~EventRequest() { CloseHandle(hEvent); }
};

HANDLE DuplexServer(const std::wstring& name) {
  return CreateNamedPipeW(PipeName(name).c_str(),
                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE | WRITE_DAC,
                          PIPE_REJECT_REMOTE_CLIENTS, 1, 10240, 10240, 0, nullptr);
}

HANDLE Open(const std::wstring& name, DWORD access) {
  return CreateFileW(PipeName(name).c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(DuplexPipes, ClientsOpenForReadingWritingOrBoth) {
  const struct {
    const char* what;
    bool duplex;
    DWORD access;
    DWORD error;
  } cases[] = {
      {"duplex, both", true, GENERIC_READ | GENERIC_WRITE, ERROR_SUCCESS},
      {"duplex, read", true, GENERIC_READ, ERROR_SUCCESS},
      {"duplex, write", true, GENERIC_WRITE, ERROR_SUCCESS},
      {"inbound, write", false, GENERIC_WRITE, ERROR_SUCCESS},
      {"inbound, read", false, GENERIC_READ, ERROR_ACCESS_DENIED},
      {"inbound, both", false, GENERIC_READ | GENERIC_WRITE, ERROR_ACCESS_DENIED},
      {"neither", true, 0, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE server = c.duplex ? DuplexServer(L"duplex-open") : Server(L"duplex-open");
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    SetLastError(kUntouched);
    HANDLE client = Open(L"duplex-open", c.access);
    EXPECT_EQ(client != INVALID_HANDLE_VALUE, c.error == ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), c.error);
    if (client == INVALID_HANDLE_VALUE) {  // a refused client left the one instance free
      HANDLE writer = Open(L"duplex-open", GENERIC_WRITE);
      EXPECT_NE(writer, INVALID_HANDLE_VALUE);
      CloseHandle(writer);
    }
    CloseHandle(client);
    CloseHandle(server);
  }
}

TEST(DuplexPipes, OverlappedConnectPendsThenSignalsOrFindsTheClientThere) {
  HANDLE server = DuplexServer(L"duplex-connect");
  EventRequest connect;
  SetLastError(kUntouched);
  EXPECT_FALSE(ConnectNamedPipe(server, &connect));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  DWORD bytes = kUntouched;
  EXPECT_FALSE(GetOverlappedResult(server, &connect, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_EQ(WaitForSingleObject(connect.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // reset by the call

  HANDLE client = Open(L"duplex-connect", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WaitForSingleObject(connect.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(server, &connect, &bytes, FALSE));
  ULONG pid = 0;
  EXPECT_TRUE(GetNamedPipeClientProcessId(server, &pid));
  EXPECT_EQ(pid, GetCurrentProcessId());

  EventRequest again;
  SetLastError(kUntouched);
  EXPECT_FALSE(ConnectNamedPipe(server, &again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
  SetLastError(kUntouched);
  EXPECT_FALSE(ConnectNamedPipe(client, &again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(client);
  CloseHandle(server);
}

TEST(DuplexPipes, ABlockingConnectReturnsOnceAClientCame) {
  HANDLE server = CreateNamedPipeW(PipeName(L"duplex-blocking").c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  ULONG pid = kUntouched;
  SetLastError(kUntouched);
  EXPECT_FALSE(GetNamedPipeClientProcessId(server, &pid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
  HANDLE client = INVALID_HANDLE_VALUE;
  std::thread later([&] { client = Open(L"duplex-blocking", GENERIC_READ | GENERIC_WRITE); });
  // The client may come before the call: then it answers ERROR_PIPE_CONNECTED, as Windows does.
  SetLastError(kUntouched);
  const BOOL connected = ConnectNamedPipe(server, nullptr);
  const DWORD error = GetLastError();
  EXPECT_TRUE(connected || error == ERROR_PIPE_CONNECTED) << error;
  later.join();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  char buf[8] = {};
  EXPECT_TRUE(WriteFile(server, "down", 4, &n, nullptr));
  EXPECT_TRUE(ReadFile(client, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "down");
  EXPECT_TRUE(WriteFile(client, "up", 2, &n, nullptr));
  EXPECT_TRUE(ReadFile(server, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "up");
  CloseHandle(client);
  CloseHandle(server);
}

TEST(DuplexPipes, OverlappedReadsAndWritesEndWithTheirEvent) {
  HANDLE server = DuplexServer(L"duplex-io");
  HANDLE client = Open(L"duplex-io", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  char buf[16] = {};
  EventRequest read;
  DWORD n = kUntouched;
  SetLastError(kUntouched);
  EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &n, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(WriteFile(client, "hello", 5, &n, nullptr));  // no OVERLAPPED: done on return
  EXPECT_EQ(n, 5u);
  DWORD got = 0;
  EXPECT_TRUE(GetOverlappedResult(server, &read, &got, TRUE));
  EXPECT_EQ(std::string(buf, got), "hello");

  EventRequest write;
  EXPECT_TRUE(WriteFile(server, "state:1", 7, &n, &write));  // room in the socket: at once
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(WaitForSingleObject(write.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(server, &write, &got, FALSE));
  EXPECT_EQ(got, 7u);
  EXPECT_TRUE(ReadFile(client, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "state:1");

  EventRequest more;  // what is there completes at once
  EXPECT_TRUE(WriteFile(client, "ab", 2, &n, nullptr));
  EXPECT_TRUE(ReadFile(server, buf, sizeof buf, &n, &more));
  EXPECT_EQ(std::string(buf, n), "ab");
  CloseHandle(client);
  CloseHandle(server);
}

TEST(DuplexPipes, CancelIoExAbortsOnlyThatRequest) {
  HANDLE server = DuplexServer(L"duplex-cancel");
  EventRequest connect;
  EXPECT_FALSE(ConnectNamedPipe(server, &connect));
  EventRequest other;
  SetLastError(kUntouched);
  EXPECT_FALSE(CancelIoEx(server, &other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_TRUE(CancelIoEx(server, &connect));
  DWORD bytes = kUntouched;
  SetLastError(kUntouched);
  EXPECT_FALSE(GetOverlappedResult(server, &connect, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  HANDLE client = Open(L"duplex-cancel", GENERIC_READ | GENERIC_WRITE);  // taken all the same
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  char a[4], b[4];
  EventRequest ra, rb;
  EXPECT_FALSE(ReadFile(server, a, sizeof a, nullptr, &ra));
  EXPECT_FALSE(ReadFile(server, b, sizeof b, nullptr, &rb));
  EXPECT_TRUE(CancelIoEx(server, &ra));
  EXPECT_FALSE(GetOverlappedResult(server, &ra, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(client, "xy", 2, &n, nullptr));
  EXPECT_TRUE(GetOverlappedResult(server, &rb, &bytes, TRUE));
  EXPECT_EQ(std::string(b, bytes), "xy");

  EventRequest pending;
  EXPECT_FALSE(ReadFile(server, a, sizeof a, nullptr, &pending));
  EXPECT_TRUE(CloseHandle(server));  // closing ends it too
  EXPECT_EQ(WaitForSingleObject(pending.hEvent, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(pending.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
  CloseHandle(client);
}

HANDLE MessageServer(const std::wstring& name, DWORD instances = 1) {
  return CreateNamedPipeW(PipeName(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, instances, 4096, 4096, 0, nullptr);
}

// An overlapped read, waited for.
bool ReadOne(HANDLE h, char* buf, DWORD size, DWORD* n) {
  EventRequest read;
  if (ReadFile(h, buf, size, n, &read)) return true;
  return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(h, &read, n, TRUE);
}

TEST(MessagePipes, ThirtySixByteRecordsKeepTheirBoundsBothWays) {
  HANDLE server = MessageServer(L"records");
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE client = Open(L"records", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  for (HANDLE writer : {client, server}) {
    SCOPED_TRACE(writer == client ? "client to server" : "server to client");
    HANDLE reader = writer == client ? server : client;
    char record[36];
    DWORD n = 0;
    for (char c : {'a', 'b', 'c'}) {
      std::memset(record, c, sizeof record);
      ASSERT_TRUE(WriteFile(writer, record, sizeof record, &n, nullptr));
    }
    for (char c : {'a', 'b', 'c'}) {  // a read never runs into the next record
      char buf[100];
      std::memset(buf, 0, sizeof buf);
      n = kUntouched;
      ASSERT_TRUE(ReadOne(reader, buf, sizeof buf, &n));
      EXPECT_EQ(std::string(buf, n), std::string(36, c));
    }
  }
  CloseHandle(client);
  CloseHandle(server);
}

TEST(MessagePipes, AShortBufferGetsTheHeadWithMoreDataThenTheRest) {
  const struct {
    const char* what;
    bool overlapped;
  } cases[] = {{"ReadFile", false}, {"overlapped ReadFile", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE server = MessageServer(L"short-reads");
    HANDLE client = Open(L"short-reads", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(client, "0123456789", 10, &n, nullptr));
    ASSERT_TRUE(WriteFile(client, "next", 4, &n, nullptr));
    const struct {
      const char* text;
      DWORD error;
    } reads[] = {{"0123", ERROR_MORE_DATA}, {"4567", ERROR_MORE_DATA}, {"89", ERROR_SUCCESS}, {"next", ERROR_SUCCESS}};
    for (const auto& r : reads) {
      char buf[4] = {'?', '?', '?', '?'};
      EventRequest read;
      SetLastError(kUntouched);
      n = kUntouched;
      BOOL ok = ReadFile(server, buf, sizeof buf, &n, c.overlapped ? &read : nullptr);
      if (c.overlapped && !ok && GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(server, &read, &n, TRUE);
      }
      EXPECT_EQ(ok != FALSE, r.error == ERROR_SUCCESS) << r.text;
      if (!ok) {
        EXPECT_EQ(GetLastError(), r.error) << r.text;
      }
      EXPECT_EQ(std::string(buf, n), r.text);
    }
    CloseHandle(client);
    CloseHandle(server);
  }
}

TEST(PipeInstances, SixteenInstancesTakeSixteenClientsInOrderAndTheSeventeenthIsBusy) {
  std::vector<HANDLE> servers, clients;
  for (int i = 0; i < 16; ++i) {
    servers.push_back(MessageServer(L"instances", PIPE_UNLIMITED_INSTANCES));
    ASSERT_NE(servers.back(), INVALID_HANDLE_VALUE);
  }
  for (int i = 0; i < 16; ++i) {
    clients.push_back(Open(L"instances", GENERIC_READ | GENERIC_WRITE));
    ASSERT_NE(clients.back(), INVALID_HANDLE_VALUE) << i;
  }
  SetLastError(kUntouched);
  EXPECT_EQ(Open(L"instances", GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  for (int i = 0; i < 16; ++i) {  // each instance has its own client
    SCOPED_TRACE(i);
    EventRequest connect;
    SetLastError(kUntouched);
    EXPECT_FALSE(ConnectNamedPipe(servers[i], &connect));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    DWORD n = 0;
    const std::string text = "client " + std::to_string(i);
    ASSERT_TRUE(WriteFile(clients[i], text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    char buf[32];
    ASSERT_TRUE(ReadOne(servers[i], buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), text);
  }
  for (HANDLE h : clients) CloseHandle(h);
  for (HANDLE h : servers) CloseHandle(h);

  HANDLE a = MessageServer(L"two-instances", 2), b = MessageServer(L"two-instances", 2);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  SetLastError(kUntouched);
  EXPECT_EQ(MessageServer(L"two-instances", 2), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  CloseHandle(a);
  HANDLE c = MessageServer(L"two-instances", 2);  // a closed instance makes room
  EXPECT_NE(c, INVALID_HANDLE_VALUE);
  CloseHandle(b);
  CloseHandle(c);
  EXPECT_FALSE(Exists(SocketPath("two-instances")));  // the last instance takes the socket with it
}

TEST(PipeInstances, DisconnectEndsPendingReadsAndTheInstanceTakesTheNextClientAfterConnect) {
  HANDLE server = MessageServer(L"disconnect");
  HANDLE first = Open(L"disconnect", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  char buf[36];
  EventRequest pending;
  ASSERT_FALSE(ReadFile(server, buf, sizeof buf, nullptr, &pending));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(DisconnectNamedPipe(server));
  DWORD n = kUntouched;
  SetLastError(kUntouched);
  EXPECT_FALSE(GetOverlappedResult(server, &pending, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  SetLastError(kUntouched);
  EXPECT_FALSE(ReadFile(first, buf, sizeof buf, &n, nullptr));  // the old client sees the end
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  SetLastError(kUntouched);
  EXPECT_EQ(Open(L"disconnect", GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);  // not listening yet
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  SetLastError(kUntouched);
  EXPECT_FALSE(DisconnectNamedPipe(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));

  EventRequest connect;
  EXPECT_FALSE(ConnectNamedPipe(server, &connect));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  HANDLE second = Open(L"disconnect", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(GetOverlappedResult(server, &connect, &n, TRUE));
  ASSERT_TRUE(WriteFile(second, "again", 5, &n, nullptr));
  ASSERT_TRUE(ReadOne(server, buf, sizeof buf, &n));
  EXPECT_EQ(std::string(buf, n), "again");
  CloseHandle(first);
  CloseHandle(second);
  CloseHandle(server);
}

}  // namespace
