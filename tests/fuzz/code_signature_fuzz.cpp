// The input is a downloaded program file, checked by WinVerifyTrust on a machine that trusts no
// root. Checks: the answer is one of the refusals a check can give, never a pass.
#include <softpub.h>
#include <windows.h>
#include <wintrust.h>

#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = qx::fuzz::Machine() + "/drives/C/tool.exe";
  QX_FUZZ_CHECK(qx::fuzz::WriteFresh(file, qx::fuzz::Bytes(data, size)));
  WINTRUST_FILE_INFO info{sizeof(WINTRUST_FILE_INFO), L"C:\\tool.exe", nullptr, nullptr};
  WINTRUST_DATA request{};
  request.cbStruct = sizeof request;
  request.dwUIChoice = WTD_UI_NONE;
  request.dwUnionChoice = WTD_CHOICE_FILE;
  request.pFile = &info;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(nullptr, &action, &request);
  QX_FUZZ_CHECK(result == TRUST_E_NOSIGNATURE || result == TRUST_E_BAD_DIGEST || result == CERT_E_UNTRUSTEDROOT ||
                result == CERT_E_EXPIRED || result == CERT_E_WRONG_USAGE);
  return 0;
}
