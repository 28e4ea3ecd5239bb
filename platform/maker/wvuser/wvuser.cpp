// The user-account module (WvUser.dll): client identity, the server's configuration, signed page
// addresses, a small setting store and a statistics sender. Its files lie beside config.ini
// (usermodule.json, 0600); window calls are lines in the machine's out/usermodule.jsonl, events
// handed to the sender lines in out/stats.jsonl.
// A module that reached the server is the server's visitor until a user signs in. The login pages
// run in the program's web views, whose cookie jar (cookie.dat, beside config.ini) gets the new
// session: the module adopts it and tells its window (31024, wParam 1).
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReplyProblem.h"
#include "UserModule.h"
#include "fetch.h"
#include "filewatch.h"
#include "qx/clock.h"
#include "qx/files.h"
#include "qx/hostfile.h"
#include "qx/machine.h"
#include "qx/utf8.h"

namespace {

constexpr uint32_t kFlushLimitMs = 2000;     // on the process clock
constexpr long kPostBackstopMs = 30 * 1000;  // real time, for a post nobody waits for
// To the module's window: the user changed; wParam 1 when a login has finished.
constexpr UINT kUserStateChanged = 31024;
const char kCookieJar[] = "cookie.dat";

using Json = qx::machine::Json;

std::string U8(const wchar_t* text) { return text ? qx::utf8::Encode(text) : ""; }
std::wstring W(const std::string& text) { return qx::utf8::Decode(text); }

// What went wrong inside the module, for the debugger (the machine's out/debug.log, and qxdev).
void Say(const std::string& text) { OutputDebugStringW(W("WvUser: " + text + "\n").c_str()); }

void Record(const char* call, const Json& args = Json::object()) {
  Json line = {{"call", call}};
  if (!args.empty()) line["args"] = args;
  qx::machine::RecordOut("usermodule.jsonl", line);
}

std::string Hex(const unsigned char* bytes, size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return out;
}

std::string Md5Upper(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
  return Hex(digest, n, true);
}

std::string Nonce() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string nonce;
  while (nonce.size() < 32) {
    unsigned char b = 0;
    RAND_bytes(&b, 1);
    if (b < 248) nonce += kAlphabet[b % 62];
  }
  return nonce;
}

std::string Encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += "%" + Hex(&c, 1, true);
  }
  return out;
}

// "k=v&...&key=KEY" over the UTF-8 pairs in key order: what the server checks.
std::string SignPairs(const std::map<std::string, std::string>& pairs, const std::string& key) {
  std::string text;
  for (const auto& [k, v] : pairs) text += k + "=" + v + "&";
  return Md5Upper(text + "key=" + key);
}

std::string Query(const std::map<std::string, std::string>& pairs) {
  std::string q;
  for (const auto& [k, v] : pairs) q += (q.empty() ? "" : "&") + k + "=" + Encode(v);
  return q;
}

// The module's requests post JSON.
bool Fetch(const std::string& url, const std::string* post, std::string* body, long timeoutMs) {
  return makermodule::Fetch(url, post, "application/json", body, timeoutMs);
}

// The host file of a Windows path, or "" when it has none.
std::string HostOf(const std::wstring& path) {
  qx::files::Target t;
  return qx::files::Resolve(path, &t) == 0 ? t.host : "";
}

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

class Module;

class Store final : public ISettingStore {
 public:
  explicit Store(Module* m) : m_(m) {}
  const wchar_t* GetValue(const wchar_t* name) override;
  int GetInt(const wchar_t* name) override;
  void SetValue(const wchar_t* name, const wchar_t* value) override;
  void SetInt(const wchar_t* name, int value) override;
  const wchar_t* GetSession() override;
  void SetLoginPageText(const wchar_t* text) override { Record("SetLoginPageText", {U8(text)}); }

 private:
  Module* m_;
};

class Urls final : public IUrlMaker {
 public:
  explicit Urls(Module* m) : m_(m) {}
  const wchar_t* GetConfigRequest(int option) override;
  const wchar_t* MakeUrl(const wchar_t* json, const wchar_t* path, const wchar_t* base) override;
  void OpenCustomerService(const wchar_t* product, const wchar_t* source, int option, const wchar_t* base) override {
    Record("OpenCustomerService", {U8(product), U8(source), option, U8(base)});
  }
  const wchar_t* MakeUrlWithKey(const wchar_t* json, const wchar_t* path, const wchar_t* base,
                                const wchar_t* key) override;
  const wchar_t* GetSystemInfoJson() override;

 private:
  Module* m_;
  std::wstring text_;
};

class Config final : public IServerConfig {
 public:
  explicit Config(Module* m) : m_(m) {}
  const wchar_t* GetLatestVersion() override { return Text("LatestVersion"); }
  const wchar_t* GetProductSiteUrl() override { return Text("ProductSite"); }
  void SetProductPage(const wchar_t* page) override { page_ = U8(page); }
  const wchar_t* GetReportSwitch() override { return Text("ReportSwitch"); }
  bool IsAccountEnabled() override { return std::wstring(Text("AccountSwitch")) != L"0"; }
  bool IsClientAdEnabled() override { return std::wstring(Text("ClientAdSwitch")) != L"0"; }
  const wchar_t* GetValue(const wchar_t* name) override { return Text(U8(name)); }
  bool Load(const wchar_t* request) override;
  void SetOption(bool option) override { option_ = option; }
  const wchar_t* GetLoadInfo() override { return Text("LoadInfo"); }

 private:
  const wchar_t* Text(const std::string& name);
  Module* m_;
  std::mutex lock_;
  nlohmann::json data_ = nlohmann::json::object();  // lock_
  std::string page_;
  bool option_ = false;
  std::wstring text_;  // lock_
};

class Client final : public IClientInfo {
 public:
  explicit Client(Module* m) : m_(m) {}
  const wchar_t* GetVersion() override;
  const wchar_t* GetKey() override;
  const wchar_t* GetVersionInformation() override;
  const wchar_t* GetMachineId() override;

 private:
  Module* m_;
  std::wstring text_;
};

class User final : public IUserInfo {
 public:
  explicit User(Module* m) : m_(m) {}
  const wchar_t* GetUserId() override;
  const wchar_t* GetAccountId() override;
  const wchar_t* GetLoginType() override;
  void SetWindowPage(const wchar_t* page) override { Record("SetWindowPage", {U8(page)}); }
  bool IsSignedIn() override;
  void ShowWindow(bool show) override { Record("ShowWindow", {show}); }
  void SetSession(const wchar_t* session, int option) override;
  void ShowWindowModal(bool show) override { Record("ShowWindowModal", {show}); }
  void Reload() override { Record("Reload"); }
  const wchar_t* GetWindowSession() override { return L""; }
  const wchar_t* GetUserType() override;
  void SetSourceCode(const wchar_t* code) override { Record("SetSourceCode", {U8(code)}); }
  bool GetLoginError(int* code) override;

 private:
  Module* m_;
  std::wstring text_;
};

// Events queue up and a thread posts them in signed batches to the log host.
class Stats final : public IStatSender {
 public:
  ~Stats() { Stop(); }
  void Start() override;
  void Stop() override;
  void Send(const wchar_t* logType, const wchar_t* event) override;
  const wchar_t* GetSessionId() override { return session_.c_str(); }
  void SetKey(const wchar_t* key) override { key_ = U8(key); }
  void SetVersionId(const wchar_t* version) override { version_ = U8(version); }
  void SetOption(int) override {}
  void SetLogHost(const wchar_t* base) override { host_ = U8(base); }

 private:
  void Run();
  void Post(std::deque<Json> batch);

  std::mutex lock_;
  std::condition_variable wake_;  // the queue, a stop, the thread's end
  std::deque<Json> queue_;        // lock_
  bool stopping_ = false;         // lock_
  bool finished_ = false;         // lock_: the thread has posted all it will
  std::atomic<bool> cancel_{false};
  std::thread thread_;
  std::string key_, version_, host_;
  std::wstring session_;
};

class Module final : public IUserModuleRoot {
 public:
  Module() : store_(this), urls_(this), config_(this), client_(this), user_(this) {}
  void Release() override {
    Record("Release");
    delete this;
  }
  void SetParentWindow(HWND window) override {
    Record("SetParentWindow");
    window_ = window;
  }
  void SetConfigPath(const wchar_t* path) override { configIni_ = path ? path : L""; }
  ISettingStore* GetSettingStore() override { return &store_; }
  IUrlMaker* GetUrlMaker() override { return &urls_; }
  IServerConfig* GetServerConfig() override { return &config_; }
  IClientInfo* GetClientInfo() override { return &client_; }
  IUserInfo* GetUserInfo() override { return &user_; }
  IStatSender* GetStatSender() override { return &stats_; }
  void SetWebManagerBase(const wchar_t* base, int) override { webManager_ = U8(base); }
  void Initialize(const wchar_t* product, const wchar_t* channel, const wchar_t* platform, const wchar_t* appKey,
                  const wchar_t* appBase, bool, const wchar_t*) override {
    product_ = U8(product), channel_ = U8(channel), platform_ = U8(platform), appKey_ = U8(appKey);
    appBase_ = U8(appBase);
    Record("Initialize", {product_, channel_, platform_, appBase_});
  }

  // usermodule.json, read whole on each use: another process may have written it.
  Json ReadState() {
    std::string host = HostOf(FolderOf(configIni_) + L"\\usermodule.json");
    std::string text;
    if (host.empty() || !qx::hostfile::Read(host, &text)) return Json::object();
    Json state = Json::parse(text, nullptr, false);
    return state.is_object() ? state : Json::object();
  }
  void WriteState(const Json& state) {
    qx::files::Target t;
    std::string error;
    if (qx::files::Resolve(FolderOf(configIni_) + L"\\usermodule.json", &t) == 0 &&
        qx::files::MakeOwn(&t, qx::files::Keep::kName) == 0)
      qx::hostfile::WriteAtomic(t.host, state.dump(2) + "\n", 0600, &error);
  }
  std::string MachineId();
  std::string VersionInformation() const { return platform_ + product_ + channel_; }
  // The signed query of an account route: the pairs, a nonce and the signature.
  std::string SignedQuery(std::map<std::string, std::string> pairs);
  Json FetchUser(const std::string& session);
  Json SessionUser();
  // The signed-in user, else the visitor; empty when the module never reached the server.
  Json CurrentUser();
  void MeetVisitor();
  void AdoptJarSession();

  std::mutex lock_;          // the state file, the machine id, the session's user and the visitor
  std::string userSession_;  // lock_: the session whose user the server answered
  Json sessionUser_;         // lock_
  Json visitor_;             // lock_
  std::mutex adoptLock_;
  std::string jarSession_;  // adoptLock_: the last session of the jar looked at
  std::atomic<HWND> window_{nullptr};
  std::wstring configIni_;
  std::string product_, channel_, platform_, appKey_, appBase_, webManager_;
  Store store_;
  Urls urls_;
  Config config_;
  Client client_;
  User user_;
  Stats stats_;
  makermodule::FileWatch jarWatch_;  // last: stopped before the rest goes
};

// [App] wvmid of config.ini; made (8-8-8-8 lower-case hex) and kept there when empty.
std::string Module::MachineId() {
  std::lock_guard<std::mutex> hold(lock_);
  wchar_t value[128] = {};
  GetPrivateProfileStringW(L"App", L"wvmid", L"", value, 128, configIni_.c_str());
  if (value[0]) return U8(value);
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  std::string hex = Hex(bytes, 16, false);
  std::string id = hex.substr(0, 8) + "-" + hex.substr(8, 8) + "-" + hex.substr(16, 8) + "-" + hex.substr(24, 8);
  WritePrivateProfileStringW(L"App", L"wvmid", W(id).c_str(), configIni_.c_str());
  return id;
}

const wchar_t* Store::GetValue(const wchar_t* name) {
  static thread_local std::wstring text;
  Json values = m_->ReadState().value("values", Json::object());
  text = W(values.value(U8(name), ""));
  return text.c_str();
}

int Store::GetInt(const wchar_t* name) {
  Json ints = m_->ReadState().value("ints", Json::object());
  auto it = ints.find(U8(name));
  return it != ints.end() && it->is_number_integer() ? it->get<int>() : 0;
}

void Store::SetValue(const wchar_t* name, const wchar_t* value) {
  std::lock_guard<std::mutex> hold(m_->lock_);
  Json state = m_->ReadState();
  state["values"][U8(name)] = U8(value);
  m_->WriteState(state);
}

void Store::SetInt(const wchar_t* name, int value) {
  std::lock_guard<std::mutex> hold(m_->lock_);
  Json state = m_->ReadState();
  state["ints"][U8(name)] = value;
  m_->WriteState(state);
}

const wchar_t* Store::GetSession() {
  static thread_local std::wstring text;
  text = W(m_->ReadState().value("session", ""));
  return text.c_str();
}

const wchar_t* Urls::GetConfigRequest(int) {
  std::map<std::string, std::string> pairs = {
      {"m_id", m_->MachineId()}, {"version_information", m_->VersionInformation()}, {"nonce_str", Nonce()}};
  pairs["sign"] = SignPairs(pairs, m_->appKey_);
  text_ = W(m_->appBase_ + "Index/Config/getConfig?" + Query(pairs));
  return text_.c_str();
}

const wchar_t* Urls::MakeUrlWithKey(const wchar_t* json, const wchar_t* path, const wchar_t* base, const wchar_t* key) {
  std::map<std::string, std::string> pairs = {{"data", U8(json)}, {"nonce_str", Nonce()}};
  pairs["sign"] = SignPairs(pairs, U8(key));
  text_ = W(U8(base) + U8(path) + Query(pairs));
  return text_.c_str();
}

const wchar_t* Urls::MakeUrl(const wchar_t* json, const wchar_t* path, const wchar_t* base) {
  return MakeUrlWithKey(json, path, base, W(m_->appKey_).c_str());
}

const wchar_t* Urls::GetSystemInfoJson() {
  Json info = {{"m_id", m_->MachineId()},
               {"version", m_->product_},
               {"version_information", m_->VersionInformation()},
               {"channel", m_->channel_},
               {"platform", m_->platform_}};
  return text_ = W(info.dump()), text_.c_str();
}

// Why the answer holds no configuration, or "": every value is handed out as a text, so each
// member of "data" is a string or a number (taken as its digits).
std::string ConfigProblem(const nlohmann::json& reply) {
  std::string problem = CodeProblem(reply);
  if (!problem.empty()) return problem;
  auto data = reply.find("data");
  if (data == reply.end()) return "data: missing";
  if (!data->is_object()) return WrongKind("data", *data, "an object");
  for (const auto& [name, value] : data->items())
    if (!value.is_string() && !value.is_number()) return WrongKind("data." + name, value, "a string or a number");
  return "";
}

bool Config::Load(const wchar_t* request) {
  std::string body, problem;
  nlohmann::json reply;
  if (!Fetch(U8(request), nullptr, &body, 10000))
    problem = "no answer";
  else if (ParseReply(body, &reply, &problem))
    problem = ConfigProblem(reply);
  if (!problem.empty()) return Say("server configuration: " + problem), false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    data_ = reply["data"];
  }
  m_->MeetVisitor();
  return true;
}

const wchar_t* Config::Text(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = data_.find(name);
  text_ = it == data_.end() ? L"" : it->is_string() ? W(it->get<std::string>()) : W(it->dump());
  return text_.c_str();
}

const wchar_t* Client::GetVersion() { return text_ = W(m_->product_), text_.c_str(); }
const wchar_t* Client::GetKey() { return text_ = W(m_->MachineId() + "-" + m_->product_), text_.c_str(); }
const wchar_t* Client::GetVersionInformation() { return text_ = W(m_->VersionInformation()), text_.c_str(); }
const wchar_t* Client::GetMachineId() { return text_ = W(m_->MachineId()), text_.c_str(); }

std::string Module::SignedQuery(std::map<std::string, std::string> pairs) {
  pairs["nonce_str"] = Nonce();
  pairs["sign"] = SignPairs(pairs, appKey_);
  return Query(pairs);
}

// The "data" object of the server's answer to an account route; empty without one.
Json FetchData(const std::string& url) {
  std::string body;
  if (!Fetch(url, nullptr, &body, 10000)) return Json::object();
  Json reply = Json::parse(body, nullptr, false);
  return reply.is_object() && reply.value("data", Json()).is_object() ? reply["data"] : Json::object();
}

// A text member of the server's user, "" when missing or of another kind.
std::wstring UserText(const Json& user, const char* name) {
  auto it = user.find(name);
  return it != user.end() && it->is_string() ? W(it->get<std::string>()) : L"";
}

Json Module::FetchUser(const std::string& session) {
  if (appBase_.empty()) return Json::object();
  return FetchData(appBase_ + "Index/UserLogin/userInfo?" + SignedQuery({{"session", session}}));
}

// The server's user of the stored session, asked once per session (nothing while signed out or when
// the server does not answer).
Json Module::SessionUser() {
  std::string session = ReadState().value("session", "");
  if (session.empty()) return Json::object();
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (session == userSession_) return sessionUser_;
  }
  // An answer of another shape is no user, and stays the session's answer: asked again, every read
  // of the user would be a request.
  Json user = FetchUser(session);
  std::lock_guard<std::mutex> hold(lock_);
  userSession_ = session;
  return sessionUser_ = user;
}

// A session the server no longer knows leaves the visitor in place. A login the watch has not
// seen yet counts already: the page that got it may ask for the user next.
Json Module::CurrentUser() {
  AdoptJarSession();
  Json user = SessionUser();
  if (!UserText(user, "u_id").empty()) return user;
  std::lock_guard<std::mutex> hold(lock_);
  return visitor_;
}

// Asked once the configuration came: a module that never reached the server has no identity.
void Module::MeetVisitor() {
  Json visitor = appBase_.empty()
                     ? Json::object()
                     : FetchData(appBase_ + "Index/UserLogin/visitor?" + SignedQuery({{"m_id", MachineId()}}));
  if (UserText(visitor, "u_id").empty()) return Say("visitor: no answer");
  {
    std::lock_guard<std::mutex> hold(lock_);
    visitor_ = visitor;
  }
  std::string folder = HostOf(FolderOf(configIni_));
  if (!folder.empty()) jarWatch_.Start(folder, kCookieJar, [this] { AdoptJarSession(); });
}

std::string HostOfUrl(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::string host = url.substr(start, url.find_first_of("/?#", start) - start);
  if (!host.empty() && host[0] == '[') return host.substr(1, host.find(']') - 1);
  return host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
}

// The value of the last cookie "session" the jar (curl's cookie file) holds for the host.
std::string SessionInJar(const std::string& jar, const std::string& host) {
  std::string session;
  std::istringstream lines(jar);
  for (std::string line; std::getline(lines, line);) {
    const std::string httpOnly = "#HttpOnly_";
    if (line.rfind(httpOnly, 0) == 0) line.erase(0, httpOnly.size());
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() < 7 || f[0].empty() || f[5] != "session") continue;
    std::string domain = f[0][0] == '.' ? f[0].substr(1) : f[0];
    bool sub = f[1] == "TRUE" && host.size() > domain.size() &&
               host.compare(host.size() - domain.size() - 1, std::string::npos, "." + domain) == 0;
    if (domain == host || sub) session = f[6];
  }
  return session;
}

// A session the jar got that the server knows becomes the module's, once, on whichever thread
// finds it first (the watch's, or a reader of the user).
void Module::AdoptJarSession() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (visitor_.empty()) return;  // the server never reached: no login to take
  }
  std::lock_guard<std::mutex> adopting(adoptLock_);
  std::string jar;
  if (!qx::hostfile::Read(HostOf(FolderOf(configIni_) + L"\\" + W(kCookieJar)), &jar)) return;
  std::string session = SessionInJar(jar, HostOfUrl(appBase_));
  if (session.empty() || session == jarSession_ || session == ReadState().value("session", "")) return;
  jarSession_ = session;
  Json user = FetchUser(session);
  if (UserText(user, "u_id").empty()) return Say("login: a session the server does not know");
  {
    std::lock_guard<std::mutex> hold(lock_);
    Json state = ReadState();
    state["session"] = session;
    WriteState(state);
    userSession_ = session;
    sessionUser_ = user;
  }
  Record("LoginFinished");
  if (HWND window = window_.load()) PostMessageW(window, kUserStateChanged, 1, 0);
}

const wchar_t* User::GetUserId() { return text_ = UserText(m_->CurrentUser(), "u_id"), text_.c_str(); }
const wchar_t* User::GetAccountId() { return text_ = UserText(m_->CurrentUser(), "account_id"), text_.c_str(); }
const wchar_t* User::GetUserType() { return text_ = UserText(m_->CurrentUser(), "user_type"), text_.c_str(); }

// The login window leaves its failure in the state file as "login_error"; the first reader takes it.
bool User::GetLoginError(int* code) {
  std::lock_guard<std::mutex> hold(m_->lock_);
  Json state = m_->ReadState();
  auto it = state.find("login_error");
  if (it == state.end() || !it->is_number_integer()) return false;
  if (code) *code = it->get<int>();
  state.erase("login_error");
  m_->WriteState(state);
  return true;
}

const wchar_t* User::GetLoginType() { return text_ = UserText(m_->CurrentUser(), "login_type"), text_.c_str(); }
bool User::IsSignedIn() { return !m_->ReadState().value("session", "").empty(); }

void User::SetSession(const wchar_t* session, int option) {
  Record("SetSession", {U8(session), option});
  if (!session || !*session) return;
  std::lock_guard<std::mutex> hold(m_->lock_);
  Json state = m_->ReadState();
  state["session"] = U8(session);
  m_->WriteState(state);
}

void Stats::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (thread_.joinable()) return;
  stopping_ = false;
  session_ = W(Nonce());
  thread_ = std::thread(&Stats::Run, this);
}

void Stats::Send(const wchar_t* logType, const wchar_t* event) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!thread_.joinable()) return;  // not started: the switch was off
  queue_.push_back({{"log_type", U8(logType)}, {"content", U8(event)}});
  // The machine's own view of what the product sent, whether or not the post gets through.
  qx::machine::RecordOut("stats.jsonl", queue_.back());
  wake_.notify_one();
}

// What is queued is posted before Stop returns, within 2 s of the process clock; a post still
// going then is cancelled and the rest dropped, so a server that hangs never holds up the exit.
void Stats::Stop() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake_.notify_all();
    if (!qx::clock::WaitFor(hold, wake_, kFlushLimitMs, [this] { return finished_; })) cancel_ = true;
  }
  thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  finished_ = false;
  cancel_ = false;
}

void Stats::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    if (cancel_ && !queue_.empty()) {
      // Dropped before a post could start (the flush time ran out first): as failed as a cut post.
      queue_.clear();
      Record("StatPostFailed");
    }
    if (queue_.empty() && stopping_) {
      finished_ = true;
      wake_.notify_all();
      return;
    }
    std::deque<Json> batch;
    batch.swap(queue_);
    hold.unlock();
    Post(std::move(batch));
    hold.lock();
  }
}

void Stats::Post(std::deque<Json> batch) {
  Json events = Json::array();
  for (Json& e : batch) events.push_back(std::move(e));
  std::map<std::string, std::string> pairs = {{"events", events.dump()},
                                              {"nonce_str", Nonce()},
                                              {"session_id", U8(session_.c_str())},
                                              {"version_id", version_}};
  pairs["sign"] = SignPairs(pairs, key_);
  Json body(pairs);
  std::string reply, text = body.dump();
  if (host_.empty() ||
      !makermodule::Fetch(host_ + "stat/report", &text, "application/json", &reply, kPostBackstopMs, &cancel_))
    Record("StatPostFailed");
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) IUserModuleRoot* CreateUserModule() { return new Module(); }

}  // extern "C"
