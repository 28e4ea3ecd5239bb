// The input is a .reg file (UTF-16LE, UTF-8 or REGEDIT4 text in the ANSI page), imported into the
// registry of the process's machine, which starts from the same registry for every input. Checks:
// a refused import changes no key (the whole file or nothing), and what an import wrote exports as
// a file that imports again to the same registry.
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "qx/registry.h"

namespace {

constexpr size_t kLargestFile = 256 << 10;
const wchar_t* const kRoots[] = {L"HKEY_LOCAL_MACHINE", L"HKEY_USERS"};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every key and value of the registry as .reg text.
std::string Everything() {
  std::string all, one, error;
  for (const wchar_t* root : kRoots) {
    QX_FUZZ_CHECK(qx::registry::ExportRegKey(qx::fuzz::Machine(), root, &one, &error));
    all += one;
  }
  return all;
}

struct Registry {
  std::string store;    // registry.db as the machine was made
  std::string export_;  // and as .reg text
};

const Registry& Pristine() {
  static const Registry r = [] {
    Registry made;
    made.export_ = Everything();
    made.store = Read(qx::fuzz::Machine() + "/registry.db");
    QX_FUZZ_CHECK(!made.store.empty());
    return made;
  }();
  return r;
}

bool Import(const std::string& text, std::string* error) {
  const std::string file = qx::fuzz::Machine() + "/fuzz.reg";
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(file, text));
  return qx::registry::ImportRegFile(qx::fuzz::Machine(), file, error);
}

}  // namespace

// The machine is made before the first input, so its making does not count as that input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Pristine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestFile) return -1;
  const Registry& pristine = Pristine();
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(qx::fuzz::Machine() + "/registry.db", pristine.store));
  std::string error;
  if (!Import(std::string(qx::fuzz::Bytes(data, size)), &error)) {
    QX_FUZZ_CHECK(Everything() == pristine.export_);
    return 0;
  }
  // Each root's export holds the root's whole tree, so importing it again changes nothing.
  const std::string after = Everything();
  std::string one;
  for (const wchar_t* root : kRoots) {
    QX_FUZZ_CHECK(qx::registry::ExportRegKey(qx::fuzz::Machine(), root, &one, &error));
    QX_FUZZ_CHECK(Import(one, &error));
  }
  QX_FUZZ_CHECK(Everything() == after);
  return 0;
}
