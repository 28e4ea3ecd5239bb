#include "updater.h"

#include <openssl/evp.h>
#include <shellapi.h>
#include <sys/types.h>
#include <windows.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FileHelper.h"
#include "FileUtility.h"
#include "RegEx.h"
#include "ReplyProblem.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "SysInfo.h"
#include "UrlCode.h"
#include "WinHelper.h"
#include "http/HttpClient.h"
#include "qx/machine.h"
#include "qx/windowdir.h"

namespace updater {

namespace {

using Json = nlohmann::json;

constexpr uint64_t kParentWaitMs = 60000;
constexpr DWORD kParentPollMs = 100;

// A package bigger than this is no update of ours.
constexpr uint64_t kMaxPackageBytes = 1ull << 30;

void Step(const char* step, Json extra = Json::object()) {
  Json line = {{"step", step}};
  line.update(extra);
  qx::machine::RecordOut("updater.jsonl", line);
}

int Refuse(const std::string& reason) {
  Step("refused", {{"reason", reason}});
  return 1;
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

// Waits on the process clock, so a test can step past the limit.
bool WaitForParent(pid_t pid) {
  ULONGLONG start = GetTickCount64();
  while (qx::windowdir::ProcessLives(static_cast<uint32_t>(pid), 0)) {
    if (GetTickCount64() - start >= kParentWaitMs) return false;
    Sleep(kParentPollMs);
  }
  return true;
}

bool ParsePid(const std::wstring& text, pid_t* pid) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
  *pid = static_cast<pid_t>(std::stol(text));
  return *pid > 0;
}

// A version names the downloaded file: letters, digits, dots, dashes and underscores only.
bool IsPlainVersion(const std::string& text) {
  if (text.empty() || text.size() > 32 || text == "." || text == "..") return false;
  return text.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._-") ==
         std::string::npos;
}

bool IsHex(const std::string& text, size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string Hex(const unsigned char* bytes, unsigned int n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) hex += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return hex;
}

std::string Md5Upper(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
  return Hex(digest, n, true);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Package {
  std::string version, url, sha256;
  uint64_t size = 0;
};

// The package's members, each present and of its kind; the reason otherwise ("result.size:
// string, not a number").
bool ReadPackage(const Json& result, Package* package, std::string* reason) {
  for (const char* name : {"version", "url", "size", "sha256"})
    if (!result.contains(name)) return *reason = std::string("result.") + name + ": missing", false;
  try {
    ReadMember(result, "version", &package->version);
    ReadMember(result, "url", &package->url);
    ReadMember(result, "sha256", &package->sha256);
  } catch (const ReplyMemberError& e) {
    return *reason = "result." + e.Text(), false;
  }
  const Json& size = result.at("size");
  if (!size.is_number_unsigned()) return *reason = WrongKind("result.size", size, "an unsigned integer"), false;
  package->size = size.get<uint64_t>();
  return true;
}

// The answer's result, if its sign is the server's; the reason otherwise: where the text stopped
// being JSON, which member is missing or has which wrong kind, or which check failed.
bool ReadAnswer(const std::string& body, const std::string& signKey, Package* package, std::string* reason) {
  Json answer;
  if (!ParseReply(body, &answer, reason)) return false;
  *reason = CodeProblem(answer);
  if (!reason->empty()) return false;
  auto result = answer.find("result");
  auto sign = answer.find("sign");
  if (result == answer.end()) return *reason = "result: missing", false;
  if (!result->is_object()) return *reason = WrongKind("result", *result, "an object"), false;
  if (sign == answer.end()) return *reason = "sign: missing", false;
  if (!sign->is_string()) return *reason = WrongKind("sign", *sign, "a string"), false;
  std::string compact = result->dump(-1, ' ', false, Json::error_handler_t::replace);
  if (Lower(sign->get<std::string>()) != Lower(Md5Upper(compact + signKey))) return *reason = "answer sign", false;
  if (!ReadPackage(*result, package, reason)) return false;
  package->sha256 = Lower(package->sha256);
  if (!IsPlainVersion(package->version)) return *reason = "version is no plain name", false;
  if (package->url.rfind("https://", 0) != 0) return *reason = "package address is not https", false;
  if (!IsHex(package->sha256, 64)) return *reason = "sha256 malformed", false;
  if (package->size == 0 || package->size > kMaxPackageBytes) return *reason = "size out of range", false;
  return true;
}

std::string Sha256Hex(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> block(64 * 1024);
  DWORD got = 0;
  BOOL ok = TRUE;
  while ((ok = ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) && got > 0)
    EVP_DigestUpdate(ctx, block.data(), got);
  CloseHandle(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, digest, &n);
  EVP_MD_CTX_free(ctx);
  return ok ? Hex(digest, n, false) : "";
}

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Writes at most the announced size plus one byte: enough to see a package that is too long.
bool Download(const Package& package, const std::wstring& target, std::string* reason) {
  HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return *reason = "cannot write the package", false;
  uint64_t written = 0;
  bool writeFailed = false;
  auto receive = [&](const char* data, size_t length) {
    if (written + length > package.size + 1) return false;
    DWORD put = 0;
    if (!WriteFile(file, data, static_cast<DWORD>(length), &put, nullptr) || put != length) {
      writeFailed = true;
      return false;
    }
    written += length;
    return true;
  };
  async_http_client::ResponseResult reply{nullptr, -1};
  try {
    async_http_client::HttpClient client(package.url);
    client.SetConnectTimeout(10000);
    reply = client.Get(receive);
  } catch (const std::exception&) {
  }
  BOOL closed = CloseHandle(file);
  if (writeFailed || !closed) return *reason = "cannot write the package", false;
  if (reply.code != 0 || !reply || reply->status != 200) return *reason = "download failed", false;
  return true;
}

// Every file below root, as paths relative to it.
void ListFiles(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>* files) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((root + L"\\" + relative + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFiles(root, relative + name + L"\\", files);
    else
      files->push_back(relative + name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

struct Placed {
  std::wstring target;
  bool hadOld = false;
};

void Restore(const std::vector<Placed>& placed) {
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
    DeleteFileW(it->target.c_str());
    if (it->hadOld) MoveFileExW((it->target + L".bak").c_str(), it->target.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

// Old files step aside as ".bak" and come back if any file cannot be put in place; they go only
// once every new file is in.
bool Replace(const std::wstring& staged, const std::vector<std::wstring>& files, const std::wstring& appDir) {
  std::vector<Placed> placed;
  for (const std::wstring& relative : files) {
    Placed p{appDir + L"\\" + relative, false};
    std::wstring backup = p.target + L".bak";
    MakeDirs(FolderOf(p.target).c_str());
    p.hadOld = GetFileAttributesW(p.target.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (p.hadOld && !MoveFileExW(p.target.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      Restore(placed);
      return false;
    }
    placed.push_back(p);
    if (!CopyFileW((staged + L"\\" + relative).c_str(), p.target.c_str(), FALSE)) {
      Restore(placed);
      return false;
    }
  }
  for (const Placed& p : placed)
    if (p.hadOld) DeleteFileW((p.target + L".bak").c_str());
  return true;
}

struct Switches {
  std::wstring base, verinfo, appfile, ini;
  pid_t ppid = 0;
};

bool ReadSwitches(const std::wstring& text, Switches* s, std::string* reason) {
  CCmdLineParse parse;
  if (!parse.Parse(text)) return *reason = "no switches", false;
  s->base = parse.GetValue(L"/urlbasemain");
  s->verinfo = parse.GetValue(L"/verinfo");
  s->appfile = parse.GetValue(L"/appfile");
  s->ini = parse.GetValue(L"/inipath");
  if (s->base.rfind(L"https://", 0) != 0 || s->base.back() != L'/') return *reason = "urlbasemain", false;
  if (s->appfile.find(L'\\') == std::wstring::npos) return *reason = "appfile", false;
  if (!ParsePid(parse.GetValue(L"/ppid"), &s->ppid)) return *reason = "ppid", false;
  if (s->ini.empty()) {
    std::wstring folder = CSysSpecialFolder::GetCommonAppData();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    s->ini = folder + GetFileNameOfPath(s->appfile, true) + L"\\config.ini";
  }
  return true;
}

std::string SignedQuery(const std::wstring& verinfo) {
  SignParams params = {{"m_id", Unicode2Utf8Str(GetMachineCode())},
                       {"version_information", Unicode2Utf8Str(verinfo)},
                       {"nonce_str", MakeNonce()}};
  params["sign"] = ComputeSign(params);
  if (params["sign"].empty()) return "";
  return MapToUrlParams(params, true);
}

int Fetch(const Switches& s, const std::wstring& dataFolder) {
  const ServiceSettings& settings = ServiceSettings::LoadFrom(dataFolder + L"\\service.ini");
  std::string query = SignedQuery(s.verinfo);
  if (query.empty()) return Refuse("no signing key");
  std::string body;
  try {
    async_http_client::HttpClient client(Unicode2Utf8Str(s.base) + "Index/Update/getPackage?" + query);
    client.SetConnectTimeout(10000);
    auto reply = client.Get();
    if (reply.code != 0 || !reply || reply->status != 200) return Refuse("no answer");
    body = reply->body;
  } catch (const std::exception&) {
    return Refuse("no answer");
  }
  Package package;
  std::string reason;
  if (!ReadAnswer(body, settings.sign_key, &package, &reason)) return Refuse(reason);
  Step("answer", {{"version", package.version}, {"size", package.size}});

  std::wstring folder = dataFolder + L"\\update";
  std::wstring zip = folder + L"\\" + Utf82UnicodeStr(package.version) + L".zip";
  std::wstring staged = folder + L"\\" + Utf82UnicodeStr(package.version);
  if (MakeDirs(folder.c_str()) != 0) return Refuse("cannot make " + Unicode2Utf8Str(folder));
  // Nothing downloaded is opened before both checks pass.
  if (!Download(package, zip, &reason)) return DeleteFileW(zip.c_str()), Refuse(reason);
  if (FileSize(zip) != package.size) return DeleteFileW(zip.c_str()), Refuse("size");
  if (Sha256Hex(zip) != package.sha256) return DeleteFileW(zip.c_str()), Refuse("sha256");
  Step("verified", {{"file", Unicode2Utf8Str(zip)}});

  DeletePath(staged);
  bool unpacked = Utility::UnzipToFolder(WideByte2AcsiStr(zip), WideByte2AcsiStr(staged), nullptr);
  std::vector<std::wstring> files;
  if (unpacked) ListFiles(staged, L"", &files);
  if (!unpacked || files.empty()) return DeletePath(staged), Refuse("package cannot be extracted");
  bool replaced = Replace(staged, files, FolderOf(s.appfile));
  DeletePath(staged);
  if (!replaced) return Refuse("files cannot be replaced");
  Step("replaced", {{"files", files.size()}});
  return 0;
}

}  // namespace

std::wstring SwitchesOf(const std::wstring& commandLine) {
  size_t i = 0;
  bool quoted = false;
  for (; i < commandLine.size(); ++i) {
    if (commandLine[i] == L'"') quoted = !quoted;
    if (!quoted && (commandLine[i] == L' ' || commandLine[i] == L'\t')) break;
  }
  return commandLine.substr(i);
}

int Run(const std::wstring& switches) {
  Switches s;
  std::string reason;
  if (!ReadSwitches(switches, &s, &reason)) return Refuse("switch " + reason);
  if (!WaitForParent(s.ppid)) return Refuse("the program is still running");
  if (int rc = Fetch(s, FolderOf(s.ini))) return rc;
  bool started = false;
  if (GetFileAttributesW(s.appfile.c_str()) != INVALID_FILE_ATTRIBUTES)
    started = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", s.appfile.c_str(), nullptr, nullptr, 5)) > 32;
  Step("done", {{"started", started}});
  return 0;
}

}  // namespace updater
