// Asynchronous URL requests against the maker's server: the callbacks' order and thread, reads
// across the body's pieces, failures, and a close in the middle of a read.
#include <windows.h>
#include <wininet.h>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "maker_server.h"
#include "qx/testing.h"
#include "qx/trust.h"
#include "qx/utf8.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;
using qx::test::MakerServer;

// What the callbacks of one request said, in order.
struct Recorder {
  struct Call {
    DWORD status;
    DWORD_PTR result;
    DWORD error;
    std::thread::id thread;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Call> calls;  // lock

  void Add(DWORD status, const INTERNET_ASYNC_RESULT* info) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back({status, info ? info->dwResult : 0, info ? info->dwError : 0, std::this_thread::get_id()});
    changed.notify_all();
  }
  // Waits for the n-th call (counted from 1) and answers it.
  Call WaitFor(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return calls.size() >= n; });
    return calls[n - 1];
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  if (status == INTERNET_STATUS_HANDLE_CREATED || status == INTERNET_STATUS_HANDLE_CLOSING ||
      status == INTERNET_STATUS_REQUEST_COMPLETE)
    reinterpret_cast<Recorder*>(context)->Add(status, static_cast<INTERNET_ASYNC_RESULT*>(info));
}

// One asynchronous request as a careful caller drives it.
class Download {
 public:
  explicit Download(const std::string& url) {
    session_ = InternetOpenW(L"test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    InternetSetStatusCallbackW(session_, OnStatus);
    SetLastError(kUntouched);
    HINTERNET direct = InternetOpenUrlW(session_, qx::utf8::Decode(url).c_str(), nullptr, 0, INTERNET_FLAG_RELOAD,
                                        reinterpret_cast<DWORD_PTR>(&calls_));
    openError_ = GetLastError();
    EXPECT_EQ(direct, nullptr);
    Recorder::Call created = calls_.WaitFor(1);
    EXPECT_EQ(created.status, DWORD(INTERNET_STATUS_HANDLE_CREATED));
    request_ = reinterpret_cast<HINTERNET>(created.result);
    opened_ = calls_.WaitFor(2);
  }
  ~Download() {
    if (request_) Close();
    InternetCloseHandle(session_);
  }

  // Reads to the end like the image loader: a 4096-byte record, reset before each read.
  // False when a read fails; its error in *error.
  bool ReadAll(std::string* body, DWORD* error, size_t* pendingReads = nullptr) {
    std::vector<char> buffer(4096);
    INTERNET_BUFFERSW record{};
    record.dwStructSize = sizeof record;
    record.lpvBuffer = buffer.data();
    for (;;) {
      record.dwBufferLength = 4096;
      size_t before = calls_.Calls().size();
      if (!InternetReadFileExW(request_, &record, IRF_ASYNC, 0)) {
        *error = GetLastError();
        if (*error != ERROR_IO_PENDING) return false;
        if (pendingReads) ++*pendingReads;
        Recorder::Call done = calls_.WaitFor(before + 1);
        EXPECT_EQ(done.status, DWORD(INTERNET_STATUS_REQUEST_COMPLETE));
        if (!done.result) return *error = done.error, false;
      }
      if (record.dwBufferLength == 0) return true;
      body->append(buffer.data(), record.dwBufferLength);
    }
  }

  // Closes the request and waits for its last callback.
  void Close() {
    EXPECT_TRUE(InternetCloseHandle(request_));
    request_ = nullptr;
    std::unique_lock<std::mutex> hold(calls_.lock);
    calls_.changed.wait(
        hold, [&] { return !calls_.calls.empty() && calls_.calls.back().status == INTERNET_STATUS_HANDLE_CLOSING; });
  }

  HINTERNET session_ = nullptr;
  HINTERNET request_ = nullptr;
  DWORD openError_ = 0;
  Recorder calls_;
  Recorder::Call opened_{};
};

class InternetTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MakerServer();
    body_ = qx::test::RandomBytes(100000, 11);
    server_->put_file("a.bin", body_);
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    std::string error;
    ASSERT_EQ(qx::trust::Add(machine_.Root(), server_->ca_file(), &error), qx::trust::AddResult::kAdded) << error;
  }
  static std::string Url(const std::string& query = "") {
    return server_->url() + "/files/a.bin" + (query.empty() ? "" : "?" + query);
  }

  static MakerServer* server_;
  static std::string body_;
  qx::test::TempMachine machine_;
};

MakerServer* InternetTest::server_ = nullptr;
std::string InternetTest::body_;

TEST_F(InternetTest, CallbacksComeOnTheWorkerCreatedThenCompleteAndClosingOnceAndLast) {
  Download d(Url());
  EXPECT_EQ(d.openError_, DWORD(ERROR_IO_PENDING));
  EXPECT_EQ(d.opened_.status, DWORD(INTERNET_STATUS_REQUEST_COMPLETE));
  EXPECT_EQ(d.opened_.result, reinterpret_cast<DWORD_PTR>(d.request_));
  EXPECT_EQ(d.opened_.error, 0u);
  std::string body;
  DWORD error = kUntouched;
  EXPECT_TRUE(d.ReadAll(&body, &error));
  EXPECT_EQ(body, body_);
  d.Close();
  std::vector<Recorder::Call> calls = d.calls_.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().status, DWORD(INTERNET_STATUS_HANDLE_CREATED));
  EXPECT_EQ(calls.back().status, DWORD(INTERNET_STATUS_HANDLE_CLOSING));
  size_t closing = 0;
  for (const auto& call : calls) {
    closing += call.status == INTERNET_STATUS_HANDLE_CLOSING;
    EXPECT_NE(call.thread, std::this_thread::get_id());
    EXPECT_EQ(call.thread, calls.front().thread);
  }
  EXPECT_EQ(closing, 1u);
}

TEST_F(InternetTest, TheBodyComesWholeAcrossPiecesAndPendingReads) {
  struct Case {
    const char* what;
    std::string query;
    bool pends;
  } cases[] = {
      {"one piece", "", false},
      {"chunked", "chunked=1", false},
      {"slow and chunked", "slow=400000&chunked=1", true},
      {"a status with a body", "status=404", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Download d(Url(c.query));
    std::string body;
    DWORD error = kUntouched;
    size_t pending = 0;
    EXPECT_TRUE(d.ReadAll(&body, &error, &pending));
    if (c.query == "status=404") {
      EXPECT_FALSE(body.empty());
      continue;
    }
    EXPECT_EQ(body.size(), body_.size());
    EXPECT_TRUE(body == body_);
    if (c.pends) {
      EXPECT_GT(pending, 0u);
    }
  }
}

// A port nobody listens on: bound, then closed.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST_F(InternetTest, FailuresCompleteTheOpenWithTheirErrorAndReadsFail) {
  struct Case {
    const char* what;
    std::string url;
    bool trusted;
    DWORD error;
  } cases[] = {
      {"closed port", "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/a", true, ERROR_INTERNET_CANNOT_CONNECT},
      {"untrusted CA", Url(), false, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<qx::test::TempMachine> untrusting;  // trusts the system's roots alone
    if (!c.trusted) untrusting.emplace();
    Download d(c.url);
    EXPECT_EQ(d.opened_.status, DWORD(INTERNET_STATUS_REQUEST_COMPLETE));
    EXPECT_EQ(d.opened_.result, 0u);
    EXPECT_EQ(d.opened_.error, c.error);
    std::string body;
    DWORD error = kUntouched;
    EXPECT_FALSE(d.ReadAll(&body, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(body.empty());
  }
}

TEST_F(InternetTest, CloseDuringAPendingReadAbortsAndLeavesTheRecordAlone) {
  Download d(Url("slow=1000"));
  ASSERT_EQ(d.opened_.error, 0u);
  std::vector<char> buffer(4096, 'x');
  INTERNET_BUFFERSW record{};
  record.dwStructSize = sizeof record;
  record.lpvBuffer = buffer.data();
  SetLastError(kUntouched);
  // Drain what came with the reply's start until a read has to wait.
  for (;;) {
    record.dwBufferLength = 4096;
    if (!InternetReadFileExW(d.request_, &record, IRF_ASYNC, 0)) break;
    ASSERT_NE(record.dwBufferLength, 0u);
  }
  ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  size_t before = d.calls_.Calls().size();
  record.dwBufferLength = kUntouched;
  std::fill(buffer.begin(), buffer.end(), 'x');
  d.Close();
  std::vector<Recorder::Call> calls = d.calls_.Calls();
  // Only the closing came after the close (a read that completed just before it is allowed).
  ASSERT_LE(calls.size(), before + 2);
  EXPECT_EQ(calls.back().status, DWORD(INTERNET_STATUS_HANDLE_CLOSING));
  if (calls.size() == before + 1) {
    EXPECT_EQ(record.dwBufferLength, kUntouched);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'x'), 4096);
  }
  const auto entry = server_->await_log(
      [](const nlohmann::json& e) { return e.value("target", "").find("slow=1000") != std::string::npos; });
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["result"], "client-closed");
}

TEST_F(InternetTest, ArgumentsTheLayerRefuses) {
  HINTERNET session = InternetOpenW(L"test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  ASSERT_NE(session, nullptr);
  DWORD value = 4096;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_CONNECT_BACKOFF, INTERNET_OPTION_CONNECT_RETRIES}) {
    SCOPED_TRACE(option);
    EXPECT_TRUE(InternetSetOptionW(session, option, &value, sizeof value));
  }
  struct Case {
    const char* what;
    HINTERNET handle;
    DWORD option;
    DWORD error;
  } cases[] = {
      {"another option", session, 31, ERROR_INVALID_PARAMETER},
      {"no handle", nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(kUntouched);
    EXPECT_FALSE(InternetSetOptionW(c.handle, c.option, &value, sizeof value));
    EXPECT_EQ(GetLastError(), c.error);
  }
  for (const wchar_t* url : {L"ftp://127.0.0.1/a", L"file:///C:/a.png", L"C:\\a.png"}) {
    SCOPED_TRACE(qx::utf8::Encode(url));
    SetLastError(kUntouched);
    EXPECT_EQ(InternetOpenUrlW(session, url, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
  }
  EXPECT_TRUE(InternetCloseHandle(session));
  SetLastError(kUntouched);
  EXPECT_FALSE(InternetCloseHandle(session));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(InternetTest, AWaitingSessionAnswersTheHandleAndReadsBlock) {
  HINTERNET session = InternetOpenW(L"test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET request =
      InternetOpenUrlW(session, qx::utf8::Decode(Url("chunked=1")).c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
  ASSERT_NE(request, nullptr) << GetLastError();
  std::string body;
  std::vector<char> buffer(4096);
  INTERNET_BUFFERSW record{};
  record.lpvBuffer = buffer.data();
  do {
    record.dwBufferLength = 4096;
    ASSERT_TRUE(InternetReadFileExW(request, &record, IRF_ASYNC, 0));
    body.append(buffer.data(), record.dwBufferLength);
  } while (record.dwBufferLength);
  EXPECT_TRUE(body == body_);
  EXPECT_TRUE(InternetCloseHandle(request));
  EXPECT_TRUE(InternetCloseHandle(session));
}

}  // namespace
