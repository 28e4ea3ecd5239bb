// Code signatures: a CMS SignedData after the program's bytes, checked with OpenSSL against the
// machine's trusted roots and clock.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <softpub.h>
#include <windows.h>
#include <wintrust.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "qx/clock.h"
#include "qx/fixme.h"
#include "qx/machine.h"
#include "qx/trust.h"

namespace {

const char kMagic[] = "QXSIGN01";
constexpr size_t kTrailer = 16;  // the length (8 bytes) and the magic (8 bytes)
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

void FreeCerts(STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); }
using Certs = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCerts>>;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The whole file through the file layer (so image-backed volumes too); 0 or the Windows error.
uint32_t ReadWhole(LPCWSTR path, std::string* data) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  char buffer[1 << 16];
  DWORD n = 0;
  uint32_t e = 0;
  while (true) {
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      e = GetLastError();
      break;
    }
    if (n == 0) break;
    data->append(buffer, n);
  }
  CloseHandle(file);
  return e;
}

// Splits the file into the signed bytes and the signature; false without a trailer that fits.
bool SplitSigned(const std::string& data, std::string_view* content, std::string_view* signature) {
  if (data.size() < kTrailer || data.compare(data.size() - 8, 8, kMagic) != 0) return false;
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(data[data.size() - kTrailer + i]);
  if (length == 0 || length > data.size() - kTrailer) return false;
  size_t start = data.size() - kTrailer - length;
  *content = std::string_view(data).substr(0, start);
  *signature = std::string_view(data).substr(start, length);
  return true;
}

// The machine's trusted roots, checked at the machine clock's time.
Store TrustedRoots() {
  Store store(X509_STORE_new());
  qx::trust::AddToStore(qx::machine::Root(), store.get());
  const int64_t now = (qx::clock::NowFileTime() - kFileTimeUnixEpoch) / 10000000;
  X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), static_cast<time_t>(now));
  return store;
}

HRESULT ChainError(int error) {
  if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID) return CERT_E_EXPIRED;
  return CERT_E_UNTRUSTEDROOT;
}

// Every certificate of the chain that lists extended key usages must allow code signing.
bool AllowsCodeSigning(STACK_OF(X509) * chain) {
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE)) continue;
    if (!(X509_get_extended_key_usage(cert) & (XKU_CODE_SIGN | XKU_ANYEKU))) return false;
  }
  return true;
}

// The signer's certificate against the roots: its chain, its times, its usage.
HRESULT CheckSigner(X509* signer, STACK_OF(X509) * carried) {
  Store store = TrustedRoots();
  StoreCtx ctx(X509_STORE_CTX_new());
  if (!store || !ctx || !X509_STORE_CTX_init(ctx.get(), store.get(), signer, carried)) return CERT_E_UNTRUSTEDROOT;
  if (X509_verify_cert(ctx.get()) != 1) return ChainError(X509_STORE_CTX_get_error(ctx.get()));
  return AllowsCodeSigning(X509_STORE_CTX_get0_chain(ctx.get())) ? S_OK : CERT_E_WRONG_USAGE;
}

HRESULT CheckSignature(std::string_view content, std::string_view signature) {
  // OpenSSL's memory buffers take an int size.
  if (content.size() > INT_MAX || signature.size() > INT_MAX) return TRUST_E_NOSIGNATURE;
  Bio der(BIO_new_mem_buf(signature.data(), static_cast<int>(signature.size())));
  Cms cms(der ? d2i_CMS_bio(der.get(), nullptr) : nullptr);
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return TRUST_E_NOSIGNATURE;
  // The digest and the signer's signature first, trusting no certificate yet.
  // Through a null filter: OpenSSL 3.0's CMS_verify copies a memory BIO's bytes into one of its own
  // and loses that copy when it cannot set up the digests (an unknown algorithm).
  Bio bytes(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  Bio filter(BIO_new(BIO_f_null()));
  if (!bytes || !filter) return TRUST_E_NOSIGNATURE;
  BIO_push(filter.get(), bytes.get());
  const int verified =
      CMS_verify(cms.get(), nullptr, nullptr, filter.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  BIO_pop(filter.get());
  if (verified != 1) return TRUST_E_BAD_DIGEST;
  // get0: the stack is ours, its certificates the message's.
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  X509* signer = signers && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
  sk_X509_free(signers);
  if (!signer) return TRUST_E_NOSIGNATURE;
  Certs carried(CMS_get1_certs(cms.get()));
  return CheckSigner(signer, carried.get());
}

HRESULT VerifyFile(const WINTRUST_FILE_INFO* info) {
  if (!info || !info->pcwszFilePath) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  std::string data;
  if (uint32_t e = ReadWhole(info->pcwszFilePath, &data)) return HRESULT_FROM_WIN32(e);
  std::string_view content, signature;
  if (!SplitSigned(data, &content, &signature)) return TRUST_E_NOSIGNATURE;
  HRESULT result = CheckSignature(content, signature);
  ERR_clear_error();
  return result;
}

}  // namespace

LONG WinVerifyTrust(HWND hwnd, GUID* pgActionID, LPVOID pWVTData) {
  (void)hwnd;
  static const GUID kGenericVerify = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  auto* data = static_cast<WINTRUST_DATA*>(pWVTData);
  if (!pgActionID || !SameGuid(*pgActionID, kGenericVerify)) return TRUST_E_PROVIDER_UNKNOWN;
  if (!data || data->cbStruct < sizeof(WINTRUST_DATA)) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  if (data->dwUIChoice != WTD_UI_NONE) qx::Fixme("WinVerifyTrust", "UI choice %u: no UI is shown", data->dwUIChoice);
  if (data->dwStateAction == WTD_STATEACTION_CLOSE) return data->hWVTStateData = nullptr, S_OK;
  if (data->dwUnionChoice != WTD_CHOICE_FILE) return TRUST_E_SUBJECT_FORM_UNKNOWN;
  return VerifyFile(data->pFile);
}
