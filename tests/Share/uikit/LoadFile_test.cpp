// The picture loader against the maker's server and the machine's files: both download paths,
// local paths, trust, and a stop in the middle of a WinINet wait.
#include "uikit/LoadFile.h"

#include <thread>

#include "thread_wait.h"

#include "host_files.h"
#include "uikit_support.h"

namespace uikittest {
namespace {

// Premultiplied 0xAARRGGBB pixels of the holder's picture; empty without one.
std::vector<uint32_t> Pixels(CASyncBitmap& holder) {
  CAutoRefPtr<IBitmap> bitmap = holder.GetBitmap();
  if (!bitmap) return {};
  auto* p = static_cast<const uint32_t*>(bitmap->GetPixelBits());
  return std::vector<uint32_t>(p, p + size_t(bitmap->Width()) * bitmap->Height());
}

std::shared_ptr<CLoadFile> Task(const std::string& url) {
  auto task = std::make_shared<CLoadFile>();
  task->url = qx::utf8::Decode(url);
  task->holder = std::make_shared<CASyncBitmap>();
  return task;
}

using LoadFileTest = UiKitTest;

TEST_F(LoadFileTest, BothPathsBringTheSameBodyWhateverItsPieces) {
  TrustServer();
  std::vector<uint32_t> reference;
  {
    auto task = Task(Url());
    ASSERT_TRUE(task->LoadByCurl());
    reference = Pixels(*task->holder);
    ASSERT_EQ(reference.size(), 96u * 96u);
    EXPECT_EQ(reference[0], 0xFF2F97FFu);
  }
  // A large picture comes in many reads of the 4096-byte record.
  const std::string big = Picture({"-size", "300x200", "plasma:"}, "big.png");
  server_->put_file("big.png", big);
  std::vector<uint32_t> bigReference;
  {
    auto task = Task(server_->url() + "/files/big.png");
    ASSERT_TRUE(task->LoadByCurl());
    bigReference = Pixels(*task->holder);
  }
  struct Case {
    const char* what;
    std::string url;
    const std::vector<uint32_t>* want;
  } cases[] = {
      {"whole", Url("whole=1"), &reference},
      {"slow", Url("slow=20000"), &reference},
      {"chunked", Url("chunked=1"), &reference},
      {"a large body, slow and chunked", server_->url() + "/files/big.png?slow=2000000&chunked=1", &bigReference},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto task = Task(c.url);
    EXPECT_TRUE(task->LoadByWinInet());
    EXPECT_TRUE(task->holder->TestState(1));
    EXPECT_TRUE(Pixels(*task->holder) == *c.want);
  }
}

TEST_F(LoadFileTest, AnUntrustedServerFailsBothPaths) {
  size_t before = Requests("untrusted=1");
  auto task = Task(Url("untrusted=1"));
  EXPECT_FALSE(task->LoadByCurl());
  EXPECT_FALSE(task->LoadByWinInet());
  EXPECT_FALSE(task->Run());
  EXPECT_FALSE(task->holder->TestState(1));
  EXPECT_TRUE(Pixels(*task->holder).empty());
  EXPECT_EQ(Requests("untrusted=1"), before);  // no request got past the handshake
}

TEST_F(LoadFileTest, LocalPathsLoadWhateverThePrefixCaseWithoutARequest) {
  hostfs::Put("drives/C/img/a.png", avatar_);
  size_t before = server_->log().size();
  struct Case {
    const char* what;
    const char* url;
    bool ok;
  } cases[] = {
      {"file:///", "file:///C:/img/a.png", true},
      {"FILE:///", "FILE:///C:/img/a.png", true},
      {"File:/// with backslashes", "File:///C:\\img\\a.png", true},
      {"missing file", "file:///C:/img/b.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto task = Task(c.url);
    EXPECT_EQ(task->Run(), c.ok);
    EXPECT_EQ(task->holder->TestState(1), c.ok);
    EXPECT_EQ(Pixels(*task->holder).size(), c.ok ? 96u * 96u : 0u);
  }
  EXPECT_EQ(server_->log().size(), before);
}

TEST_F(LoadFileTest, AStopDuringAWinInetWaitEndsTheDownloadWithoutADecode) {
  TrustServer();
  auto task = Task(Url("delay_ms=60000"));
  std::atomic<bool> done{false};
  bool ok = true;
  std::thread worker([&] {
    ok = task->LoadByWinInet();
    done = true;
  });
  // The request is out and its reply held back: the worker waits for it.
  qx::test::Until([&] { return ConnectionsTo(server_->url()) > 0; });
  task->Stop();
  worker.join();
  // Ended inside the wait: the server, which logs a request once it has answered, has not yet.
  EXPECT_EQ(Requests("delay_ms=60000"), 0u);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Pixels(*task->holder).empty());
  EXPECT_FALSE(task->Run());  // no attempt after the stop
}

}  // namespace
}  // namespace uikittest
