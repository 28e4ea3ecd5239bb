// The input is the body of an answer from the maker's server. The server runs on loopback for the
// whole process, with the product installed against it on the process's machine, and gives the
// input as it stands to each reader that takes a body whole: the image catalogue (fetched, then
// its default pick for a few running systems) and the driver list. The update check's readers get
// the body as the server's version text. Checks: a refused driver answer adds no package, and a
// picked image is one of the catalogue's.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "DriverListRequest.h"
#include "SrvProduct.h"
#include "StringConvert.h"
#include "UpdateCheck.h"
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

qx::test::MakerServer& Server() {
  static std::unique_ptr<qx::test::MakerServer> server = [] {
    auto made = std::make_unique<qx::test::MakerServer>();
    StopWithThisProcess(made->pid());
    qx::test::InstallProduct(qx::fuzz::Machine(), made.get());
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

}  // namespace

// The machine, the server and the installed product are made before the first input, so their
// making does not count as that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestAnswer) return -1;
  const std::string body(qx::fuzz::Bytes(data, size));
  Server().put_data("catalogue.json", body);
  Server().put_data("drivers-reply.json", body);
  Catalogue();
  Drivers();
  Update(body);
  return 0;
}
