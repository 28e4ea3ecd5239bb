#include "online_download.h"

#include <signal.h>

#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "OnlineRenew/OnlineRenewDownloadHandler.h"
#include "OnlineRenew/OnlineRenewHandler.h"
#include "OnlineRenew/OnlineRenewMainHandler.h"
#include "QXLog.h"
#include "qxdev.h"

namespace {

// Kills the process at the first line holding its text, once the sinks before it have written the
// line out (flushed one by one: flushing the logger would wait for this sink's own lock).
class KillSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  KillSink(std::string text, std::vector<spdlog::sink_ptr> before)
      : text_(std::move(text)), before_(std::move(before)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (std::string_view(msg.payload.data(), msg.payload.size()).find(text_) == std::string_view::npos) return;
    for (const spdlog::sink_ptr& sink : before_) sink->flush();
    raise(SIGKILL);
  }
  void flush_() override {}

 private:
  std::string text_;
  std::vector<spdlog::sink_ptr> before_;
};

int g_files = -1;
int g_images = -1;

}  // namespace

namespace qxdev::online {

void WatchDownload(OnlineRenewHandler* online) {
  OnlineRenewMainHandler* main = online ? online->GetMainHandler() : nullptr;
  OnlineRenewDownloadHandler* page = online ? online->GetDownloadHandler() : nullptr;
  // The download and restart pages only: an error page before the download has no counts to show.
  if (!main || !page || main->GetCurPage() < 2 || main->GetCurPage() > 3) return;
  using P = OnlineRenewDownloadHandler;
  const int files = page->Progress(P::kFileCount).load();
  const int images = page->Progress(P::kSystemCount).load();
  if (files == g_files && images == g_images) return;
  g_files = files;
  g_images = images;
  qxdev::Out(L"download file=" + std::to_wstring(page->Progress(P::kFilePercent).load()) + L" files=" +
             std::to_wstring(files) + L" system=" + std::to_wstring(page->Progress(P::kSystemPercent).load()) +
             L" images=" + std::to_wstring(images));
}

void PrintBcdCommands(OnlineRenewHandler* online) {
  OnlineRenewDownloadHandler* page = online ? online->GetDownloadHandler() : nullptr;
  if (!page) return;
  for (const std::string& line : page->GetBcdCommands()) qxdev::Out(L"bcd " + qxdev::Wide(line));
}

bool ParseDownloadStep(const std::vector<std::string>& words, size_t* i, SOUI::testing::StepBuilder& steps,
                       bool* refused) {
  *refused = false;
  if (words[*i] != "--kill-on-log") return false;
  if (*i + 1 >= words.size() || words[*i + 1].empty()) {
    qxdev::Refuse(L"--kill-on-log needs the text of a log line");
    *refused = true;
    return true;
  }
  std::string text = words[++*i];
  steps.Add([text] {
    QXLogInit::CQXLog* log = QXLogInit::CLogMgr::Instance()->GetLogger(QXLogInit::kLogId);
    if (!log || !log->logger) return;
    std::vector<spdlog::sink_ptr>& sinks = log->logger->sinks();
    sinks.push_back(std::make_shared<KillSink>(text, sinks));
  });
  return true;
}

}  // namespace qxdev::online
