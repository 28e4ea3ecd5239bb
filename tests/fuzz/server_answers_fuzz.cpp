// The input is the body of an answer from the maker's server. The server runs on loopback for the
// whole process, with the product installed against it on the process's machine and the account
// facade started over the user module, and gives the input as it stands to each reader that
// takes a body whole: the image catalogue (fetched, then its default pick for a few running
// systems), the driver list, the server configuration (through the facade's start, then the
// readers of its values), the signed-in user, the statistics post, the crash report's upload and
// the P2SP login token. The update check's readers get the body as the server's version text.
// Checks: a refused driver answer adds no package, a picked image is one of the catalogue's, the
// download path is one of the CDNs', and no login answer makes a P2SP task (the server issued no
// session to it).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "BLLDumpCatchUpload.h"
#include "BLLUserMgr.h"
#include "DriverListRequest.h"
#include "RequestSign.h"
#include "SrvProduct.h"
#include "StatEvents.h"
#include "StaticGlobals.h"
#include "StringConvert.h"
#include "StringHelper.h"
#include "UpdateCheck.h"
#include "UserModule.h"
#include "XLDownloaderHelper.h"
#include "fuzz_support.h"
#include "maker_server.h"

namespace {

// Larger than any answer the server gives, small enough to be one read.
constexpr size_t kLargestAnswer = 1 << 20;

// Stops the server when this process ends in any way (libFuzzer ends a crashing run with _Exit):
// a child that waits for the end of a pipe only this process holds open.
void StopWithThisProcess(pid_t server) {
  int ends[2];
  QX_FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0);
  pid_t watcher = ::fork();
  QX_FUZZ_CHECK(watcher >= 0);
  if (watcher == 0) {
    ::close(ends[1]);
    char c;
    while (::read(ends[0], &c, 1) > 0) {
    }
    ::kill(server, SIGTERM);
    ::_exit(0);
  }
  ::close(ends[0]);
}

// The product's own start: the facade over the user module with the server's configuration, then
// the P2SP module with the application id that configuration names.
void StartProduct(const qx::test::MakerServer& server) {
  server.put_data("config.json", R"({"code":200,"data":{"app_id_xl":"qx-p2sp","ReportSwitch":"1"}})");
  QX_FUZZ_CHECK(InitUserMgrFromSettings());
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  QX_FUZZ_CHECK(users->Start(nullptr, users->Texts(), false, false));
  QX_FUZZ_CHECK(XLDownloaderHelper::Init());
}

qx::test::MakerServer& Server() {
  static std::unique_ptr<qx::test::MakerServer> server = [] {
    auto made = std::make_unique<qx::test::MakerServer>();
    StopWithThisProcess(made->pid());
    qx::test::InstallProduct(qx::fuzz::Machine(), made.get());
    StartProduct(*made);
    return made;
  }();
  return *server;
}

bool Listed(const std::vector<SystemImageInfo>& catalogue, const DefaultImageChoice& choice) {
  for (const auto& system : catalogue)
    for (const auto& mirror : system.data)
      if (MakeImageKey(system, mirror) == choice.image_key) return true;
  return false;
}

void Catalogue() {
  std::vector<SystemImageInfo> catalogue = CSrvProduct::FetchMirrorList();
  if (catalogue.empty()) return;
  if (auto choice = CSrvProduct::BuildImageLists(catalogue)) QX_FUZZ_CHECK(Listed(catalogue, *choice));
  static const SystemImageEntry kRunning[] = {
      CSrvProduct::DescribeSystem("Microsoft Windows 10 Pro", "22H2", 19045, 64),
      CSrvProduct::DescribeSystem("Microsoft Windows 7 Ultimate", "", 7601, 32),
      CSrvProduct::DescribeSystem("", "", 0, 64),
  };
  for (const auto& running : kRunning)
    if (auto choice = CSrvProduct::PickDefaultImage(catalogue, running)) QX_FUZZ_CHECK(Listed(catalogue, *choice));
}

void Drivers() {
  DriverListRequest request(L"fuzz", L"1.0.0");
  request.SetHardwareIds({L"PCI\\VEN_FFFE&DEV_0E01&SUBSYS_00000000&REV_01"});
  DriverMap found;
  if (request.Perform(found) != 0) QX_FUZZ_CHECK(found.empty());
}

void Update(const std::string& body) {
  const std::wstring text = Utf8ToUnicodeStr(body);
  CompareVersionText(text, L"1.0.3.25");
  CompareVersionText(L"10.0", text);
  ReadForceUpdateValue(text);
}

// The configuration through the facade's start, then what the program reads of it. The facade and
// its module stay for the process: a module unloaded under libFuzzer would take its counters along.
void Account() {
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  users->Start(nullptr, users->Texts(), false, false);
  IServerConfig* config = users->GetServerConfig();
  CompareVersionText(TextOrEmpty(config->GetLatestVersion()), TextOrEmpty(users->GetClientInfo()->GetVersion()));
  ReadForceUpdateValue(TextOrEmpty(config->GetValue(L"ForceUpdate")));
  config->IsAccountEnabled();
  config->IsClientAdEnabled();
  config->GetLoadInfo();
  const std::wstring cdn = StrToLower(GetDownloadCdnPath());
  QX_FUZZ_CHECK(cdn.size() == 17 && cdn.compare(0, 11, L"/downs-win-") == 0);
}

// A new session each time, so the module asks the server for its user again.
void SignedInUser() {
  static unsigned sessions = 0;
  CBLLUserMgr* users = CBLLUserMgr::Instance();
  IUserInfo* user = users->GetUserInfo();
  user->SetSession(std::to_wstring(++sessions).c_str(), 0);
  QX_FUZZ_CHECK(users->IsLoggedIn());
  user->GetUserId();
  user->GetAccountId();
  user->GetLoginType();
  user->GetUserType();
  users->GetAboutUrl();
  users->GetUserCenterUrl();
  users->GetMergeLoginUrl(1);
}

// Events the configuration's switches let through, posted before the sender stops.
void Statistics() {
  SendClickStatEvent(1);
  ReportWebPageLoadFail(L"https://127.0.0.1/page");
  CBLLUserMgr::Instance()->GetStatSender()->Stop();
}

// The observer posts once per object: a new one for each answer.
void CrashUpload() {
  CBLLDumpCatchUpload upload;
  QX_FUZZ_CHECK(upload.OnExceptionCaught(nullptr, "fuzz") == 1);
}

// The login token comes from the answer, not from the last one's cache.
void P2spToken() {
  g_xlLoginToken.clear();
  const std::string url = Server().url() + "/downs-win-ph9dhk/files/a.esd";
  QX_FUZZ_CHECK(XLDownloaderHelper::GetTaskID("C:\\fuzz", "a.esd", url) == 0);
}

}  // namespace

// The machine, the server, the installed product and its start are made before the first input, so
// their making does not count as that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestAnswer) return -1;
  const std::string body(qx::fuzz::Bytes(data, size));
  for (const char* answer : {"catalogue.json", "drivers-reply.json", "config.json", "user-answer.json",
                             "stats-answer.json", "crash-answer.txt", "p2sp-login.json"})
    Server().put_data(answer, body);
  Catalogue();
  Drivers();
  Update(body);
  Account();
  SignedInUser();
  Statistics();
  CrashUpload();
  P2spToken();
  return 0;
}
