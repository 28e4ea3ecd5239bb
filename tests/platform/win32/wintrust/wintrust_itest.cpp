// WinVerifyTrust on files signed by maker-server/sign-tool.sh, under certificates openssl made.
#include <gtest/gtest.h>
#include <softpub.h>
#include <windows.h>
#include <wintrust.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>

#include "qx/testing.h"
#include "qx/trust.h"
#include "qx/utf8.h"
#include "run_tool.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

// Two roots, a code signer and a server certificate under "root", a code signer under an
// intermediate of "root", a code signer under "foreign", and program files each of them signed
// (valid for a day from now).
const char kMakeFiles[] = R"(set -e
cd "$1"; sign=$2
ca() { openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" -keyout $1.key \
  -out $1.pem -days 2 2>/dev/null; }
leaf() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" -keyout $1.key -out $1.csr 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=%s\n' "$3" >$1.ext
  openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -days 1 -extfile $1.ext -out $1.pem 2>/dev/null
}
ca root; ca foreign
leaf signer root codeSigning; leaf other foreign codeSigning; leaf server root serverAuth
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=mid -keyout mid.key -out mid.csr 2>/dev/null
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n' >mid.ext
openssl x509 -req -in mid.csr -CA root.pem -CAkey root.key -CAcreateserial -days 1 -extfile mid.ext -out mid.pem 2>/dev/null
leaf chained mid codeSigning; cat mid.pem >>chained.pem
printf '#!/bin/sh\necho program\n' >plain.exe
for s in signer other server chained; do "$sign" plain.exe $s.exe $s.pem $s.key; done
cp signer.exe corrupt.exe; printf 'X' | dd of=corrupt.exe bs=1 seek=3 conv=notrunc 2>/dev/null
cp plain.exe junk.exe; printf 'not a signature\017\0\0\0\0\0\0\0QXSIGN01' >>junk.exe
cp plain.exe long.exe; printf '\377\377\0\0\0\0\0\0QXSIGN01' >>long.exe
: >empty.exe
)";

LONG Verify(const std::wstring& path, GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  return WinVerifyTrust(nullptr, &action, &data);
}

// The files are made once; each test copies them into a machine of its own that trusts "root".
class WinVerifyTrustTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = fs::temp_directory_path().string() + "/qxtrust-XXXXXX";
    ASSERT_NE(mkdtemp(files_.data()), nullptr);
    auto made = qx::test::RunProgram(
        "/bin/bash", {"-c", kMakeFiles, "make", files_, qx::test::SourceDir() + "/maker-server/sign-tool.sh"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  static void TearDownTestSuite() { fs::remove_all(files_); }
  void SetUp() override {
    fs::copy(files_, machine_.Path("drives/C/t"), fs::copy_options::recursive);
    std::string error;
    ASSERT_EQ(qx::trust::Add(machine_.Root(), files_ + "/root.pem", &error), qx::trust::AddResult::kAdded) << error;
  }
  static inline std::string files_;
  qx::test::TempMachine machine_;
};

TEST_F(WinVerifyTrustTest, AnswersForEachKindOfFile) {
  struct Row {
    const char* what;
    const wchar_t* path;
    LONG result;
  } rows[] = {
      {"signed under a trusted root", L"C:\\t\\signer.exe", S_OK},
      {"through an intermediate it carries", L"C:\\t\\chained.exe", S_OK},
      {"not signed", L"C:\\t\\plain.exe", TRUST_E_NOSIGNATURE},
      {"empty", L"C:\\t\\empty.exe", TRUST_E_NOSIGNATURE},
      {"a trailer over no signature", L"C:\\t\\junk.exe", TRUST_E_NOSIGNATURE},
      {"a length past the start", L"C:\\t\\long.exe", TRUST_E_NOSIGNATURE},
      {"a byte changed after signing", L"C:\\t\\corrupt.exe", TRUST_E_BAD_DIGEST},
      {"signed under another root", L"C:\\t\\other.exe", CERT_E_UNTRUSTEDROOT},
      {"a server certificate", L"C:\\t\\server.exe", CERT_E_WRONG_USAGE},
      {"no such file", L"C:\\t\\none.exe", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"no such folder", L"C:\\none\\x.exe", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(static_cast<uint32_t>(Verify(r.path)), static_cast<uint32_t>(r.result));
  }
  GUID other = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  other.Data1 ^= 1;
  EXPECT_EQ(static_cast<uint32_t>(Verify(L"C:\\t\\signer.exe", other)),
            static_cast<uint32_t>(TRUST_E_PROVIDER_UNKNOWN));
}

// Validity is judged at the machine clock's time, both ways.
TEST_F(WinVerifyTrustTest, ASignerOutsideItsTimeIsExpired) {
  for (const char* now : {"2099-01-01T00:00:00Z", "2001-01-01T00:00:00Z"}) {
    SCOPED_TRACE(now);
    machine_.Set("clock", {{"mode", "manual"}, {"now", now}});
    EXPECT_EQ(static_cast<uint32_t>(Verify(L"C:\\t\\signer.exe")), static_cast<uint32_t>(CERT_E_EXPIRED));
  }
}

// The roots are read at each call: a root taken out of trust/ no longer signs.
TEST_F(WinVerifyTrustTest, ARootTakenOutOfTrustNoLongerCounts) {
  std::string error;
  ASSERT_TRUE(qx::trust::Remove(machine_.Root(), "root.pem", &error)) << error;
  EXPECT_EQ(static_cast<uint32_t>(Verify(L"C:\\t\\signer.exe")), static_cast<uint32_t>(CERT_E_UNTRUSTEDROOT));
}

}  // namespace
