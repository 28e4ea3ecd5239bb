// qxdev http: the file download, the request classes, the resumable download and its queue, and
// the asynchronous client, each printing one line per outcome.
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "CurlHttp/CurlHttpFile.h"
#include "MD5.h"
#include "XLDllWrapper.h"
#include "http/AsyncHttpClient.h"
#include "http/DownloadFile.h"
#include "http_commands.h"
#include "qxdev.h"

namespace qxdev::http {
namespace {

const char kFamily[] = "http";

// Positional arguments, then --NAME VALUE options from `valued` and --NAME flags from `flags`.
struct Line {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
};

bool Parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
           const std::set<std::string>& flags, Line* line) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      line->positional.push_back(a);
    } else if (flags.count(a)) {
      line->flags.insert(a);
    } else if (valued.count(a) && i + 1 < args.size()) {
      line->options[a] = args[++i];
    } else {
      return false;
    }
  }
  return true;
}

// The number of an option, or `fallback` when it is absent; nullopt (refused) when not a number.
std::optional<uint64_t> Option(const Line& line, const char* name, uint64_t fallback, uint64_t max) {
  auto it = line.options.find(name);
  if (it == line.options.end()) return fallback;
  return qxdev::Number(name, it->second, max);
}

// --ca becomes the process-wide CA setting that every client and request object reads.
void TakeCa(const Line& line) {
  auto it = line.options.find("--ca");
  if (it != line.options.end()) async_http_client::SetDefaultCaInfo(it->second);
}

std::wstring Md5Of(const std::string& bytes) {
  return qxdev::Wide(
      MD5BufferHex(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), 0));
}

std::wstring Text(const wchar_t* text) { return text ? text : L""; }

// download URL FOLDER NAME [--size N] [--digest] [--cancel-at BYTES]
int Download(const Line& line) {
  if (line.positional.size() != 3) return qxdev::Usage(kFamily);
  auto size = Option(line, "--size", 0, INT64_MAX);
  auto cancelAt = Option(line, "--cancel-at", 0, INT64_MAX);
  if (!size || !cancelAt) return qxdev::kRefused;
  DownloadFileTask task(qxdev::Wide(line.positional[0]));
  task.SetSaveDir(qxdev::Wide(line.positional[1]));
  task.SetFileName(qxdev::Wide(line.positional[2]));
  task.SetFileSize(*size);
  int32_t last = -1;
  task.SetProgressCallback([&](int32_t percent) {
    last = percent;
    if (*cancelAt && *size && static_cast<uint64_t>(percent) * *size / 100 >= *cancelAt) task.Cancel();
  });
  std::wstring digest = line.flags.count("--digest") ? L"vouched" : L"";
  int32_t code = DownloadFileByHttp(task, digest);
  if (code != 0) {
    qxdev::Out(L"code=" + std::to_wstring(code) + L" error=" + task.GetErrorText());
    return 1;
  }
  qxdev::Out(L"code=0 md5=" + digest + L" progress=" + std::to_wstring(last));
  return 0;
}

int Finish(CCurlHttpQuery& query, bool ok) {
  if (!ok) {
    qxdev::Out(L"ok=0 code=" + std::to_wstring(query.getLastCode()) + L" error=" + Text(query.GetErrMsg()));
    return 1;
  }
  std::string body(query.getData(), query.getDataSize());
  qxdev::Out(L"ok=1 bytes=" + std::to_wstring(body.size()) + L" md5=" + Md5Of(body));
  return 0;
}

// query URL [--timeout MS]
int Query(const Line& line) {
  if (line.positional.size() != 1) return qxdev::Usage(kFamily);
  auto timeout = Option(line, "--timeout", 0, INT32_MAX);
  if (!timeout) return qxdev::kRefused;
  CCurlHttpQuery query(line.positional[0], "", 0, static_cast<int>(*timeout), false);
  return Finish(query, query.request());
}

// post URL --body FILE
int Post(const Line& line) {
  auto body = line.options.find("--body");
  if (line.positional.size() != 1 || body == line.options.end()) return qxdev::Usage(kFamily);
  std::ifstream in(body->second, std::ios::binary);
  if (!in) return qxdev::Refuse(L"cannot read the --body FILE " + qxdev::Shown(body->second));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  CCurlHttpPost post(line.positional[0], "", 0, 0, false);
  post.setPostData(bytes.str());
  return Finish(post, post.request());
}

// file URL PATH [--resume] [--timeout MS]
int File(const Line& line) {
  if (line.positional.size() != 2) return qxdev::Usage(kFamily);
  auto timeout = Option(line, "--timeout", 0, INT32_MAX);
  if (!timeout) return qxdev::kRefused;
  CCurlHttpFile file(qxdev::Wide(line.positional[1]), line.positional[0], "", 0, static_cast<int>(*timeout), false);
  file.setResume(line.flags.count("--resume") > 0);
  if (!file.request()) {
    qxdev::Out(L"ok=0 error=" + Text(file.GetErrMsg()));
    return 1;
  }
  qxdev::Out(L"ok=1 downloaded=" + std::to_wstring(file.getDownloaded()) + L" total=" +
             std::to_wstring(file.getTotal()));
  return 0;
}

// Prints each finished file and counts them.
class QueueOwner : public CCurlHttpFileMgrInterface {
 public:
  int onMgrProgress(CCurlHttpFileMgr*, CCurlHttpFile*, int64_t, int64_t) override { return 0; }
  void onMgrFinish(CCurlHttpFileMgr*, CCurlHttpFile* file, bool success) override {
    qxdev::Out(L"finish " + qxdev::Wide(file->getUrl()) + L" ok=" + (success ? L"1" : L"0"));
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    failed_ += !success;
    done_.notify_all();
  }
  int Wait(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return finished_ == count; });
    return failed_ ? 1 : 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;  // mutex_
  size_t finished_ = 0;           // mutex_
  size_t failed_ = 0;             // mutex_
};

// queue FOLDER URL... [--retry N]
int Queue(const Line& line) {
  if (line.positional.size() < 2) return qxdev::Usage(kFamily);
  auto retry = Option(line, "--retry", 0, 100);
  if (!retry) return qxdev::kRefused;
  QueueOwner owner;
  CCurlHttpFileMgr mgr;
  mgr.setOwner(&owner);
  mgr.setRetryCount(*retry);
  size_t queued = 0;
  for (size_t i = 1; i < line.positional.size(); ++i) {
    if (mgr.addDownloadToDir(line.positional[i], qxdev::Wide(line.positional[0]), nullptr)) {
      ++queued;
      continue;
    }
    qxdev::Out(L"finish " + qxdev::Wide(line.positional[i]) + L" ok=0");
  }
  mgr.start();
  int result = owner.Wait(queued);
  return queued == line.positional.size() - 1 ? result : 1;
}

// async URL...: one loop, a line per completion. Bodies are counted as they arrive, not held: a
// few large files would otherwise be measured by how fast the host hands out fresh memory.
int Async(const Line& line) {
  if (line.positional.empty()) return qxdev::Usage(kFamily);
  async_http_client::CurlMultiLoop loop;
  int failed = 0;
  std::vector<uint64_t> received(line.positional.size());
  for (size_t i = 0; i < line.positional.size(); ++i) {
    const std::string& url = line.positional[i];
    uint64_t* bytes = &received[i];
    auto client = std::make_shared<async_http_client::AsyncHttpClient>(loop, url);
    client->SetCompletionCallback([url, bytes, &failed](std::shared_ptr<async_http_client::AsyncHttpClient>,
                                                        async_http_client::ResponseResult r) {
      qxdev::Out(L"done " + qxdev::Wide(url) + L" code=" + std::to_wstring(r.code) + L" status=" +
                 std::to_wstring(r->status) + L" bytes=" + std::to_wstring(*bytes));
      failed += r.code != 0 || r->status < 200 || r->status >= 300;
    });
    client->Get([bytes](const char*, size_t length) {
      *bytes += length;
      return true;
    });
  }
  loop.Run();
  return failed ? 1 : 0;
}

// The engine's state while it changes, until a stop state; the last state read.
int32_t FollowEngine(XLDllTask* task) {
  int32_t last = -1;
  XLTaskInfo info{};
  while (true) {
    if (task->QueryInfo(&info) && info.state != last) {
      last = info.state;
      qxdev::Out(L"state=" + std::to_wstring(last));
    }
    if (last == 1 || last == 2 || last == 4) return last;
    Sleep(20);
  }
}

// engine MODULE URL FOLDER NAME: the second engine, loaded by the wrapper. Its TLS trusts the
// machine's roots, not --ca.
int Engine(const Line& line) {
  if (line.positional.size() != 4) return qxdev::Usage(kFamily);
  int32_t state = 0;
  {
    XLDllWrapper engine(qxdev::Wide(line.positional[0]));
    XLDllTask* task = engine.CreateTask(qxdev::Wide(line.positional[1]), qxdev::Wide(line.positional[2]),
                                        qxdev::Wide(line.positional[3]));
    if (!task->handle()) {
      qxdev::Out(L"failed");
      return 1;
    }
    qxdev::Out(L"created");
    if (task->Start()) state = FollowEngine(task);
    qxdev::Out(state == 4 ? L"finished" : L"failed");
  }
  qxdev::Out(L"released");
  return state == 4 ? 0 : 1;
}

}  // namespace

int Command(const std::string& command, const std::vector<std::string>& args) {
  static const std::map<std::string, int (*)(const Line&)> kCommands = {
      {"download", Download}, {"query", Query}, {"post", Post},    {"file", File},
      {"queue", Queue},       {"async", Async}, {"engine", Engine}};
  auto it = kCommands.find(command);
  if (it == kCommands.end()) return -1;
  Line line;
  if (!Parse(args, {"--ca", "--size", "--cancel-at", "--timeout", "--body", "--retry"}, {"--digest", "--resume"},
             &line))
    return qxdev::Usage(kFamily);
  TakeCa(line);
  try {
    return it->second(line);
  } catch (const std::exception& e) {
    qxdev::Err(L"exception: " + qxdev::Wide(e.what()));
    return 1;
  }
}

}  // namespace qxdev::http
