// What the download pipeline's stages share: one run's working set and the data sinks' captures.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "DownloadTransfer.h"
#include "OnlineRenewBootEntry.h"
#include "OnlineRenewDownloadHandler.h"

constexpr uint64_t kOneGiB = 1073741824ull;

// The inputs a run takes on the UI thread when it starts, the folders formed from them, and what
// the stages share while it runs.
struct OnlineRenewDownloadHandler::Run {
  std::shared_ptr<task_scheduler::Context> context;
  ResourceMap resources;
  SelectedSystemImageInfo system;
  std::wstring work;  // W
  std::wstring pe;    // P
  std::wstring peStage, mainDir, configDir, driverDir, guidDir, upgradesDir, peGuidDir, wifiDir;
  std::pair<uint64_t, uint64_t> counter;  // number of resources, current one (from 1)
  std::shared_ptr<std::atomic<bool>> peReady = std::make_shared<std::atomic<bool>>(false);
  std::shared_future<int> preparation;  // valid once the preparation was launched

  // The folders of the working set below W and P.
  void FormFolders();
};

struct OnlineRenewDownloadHandler::ResourceWrite {
  ResourceFileInfo file;
  uint64_t& received;
  DownloadTransfer::AppendFile& stream;
  std::wstring folder;
  std::wstring target;
  const Run& run;
  bool spaceReported = false;  // the low-space page is already shown
};

struct OnlineRenewDownloadHandler::ImageWrite {
  uint64_t& received;
  uint64_t& logged;
  DownloadTransfer::AppendFile& stream;
  const Run& run;
};

// libcurl's code of a fetch, -1 for a refused answer or none: a failed transfer either way.
int32_t TransferCode(const DownloadTransfer::Body& body);
// The seconds since 1970.
int64_t NowSeconds();
