#include "SrvProduct.h"

#include <nlohmann/json.hpp>

#include "DlgOwnerStack.h"
#include "OsFacts.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "TextUtility.h"
#include "Utility.h"
#include "http/HttpClient.h"

namespace {

using nlohmann::json;

void CopyText(const json& from, const char* name, std::string* to) {
  auto it = from.find(name);
  if (it != from.end()) *to = it->get<std::string>();
}

template <typename T>
void CopyNumber(const json& from, const char* name, T* to) {
  auto it = from.find(name);
  if (it != from.end()) *to = static_cast<T>(it->get<int64_t>());
}

MirrorInfo ReadMirror(const json& m) {
  MirrorInfo mirror;
  CopyText(m, "mirror_val", &mirror.mirror_val);
  CopyText(m, "mirror_name", &mirror.mirror_name);
  CopyText(m, "arch", &mirror.arch);
  CopyText(m, "update_time", &mirror.update_time);
  CopyText(m, "mirror_url", &mirror.mirror_url);
  CopyText(m, "mirror_suffix", &mirror.mirror_suffix);
  CopyText(m, "mirror_md5", &mirror.mirror_md5);
  CopyText(m, "version", &mirror.version);
  if (m.contains("is_recommend")) mirror.is_recommend = m["is_recommend"].get<int32_t>() == 1;
  CopyNumber(m, "mirror_index", &mirror.mirror_index);
  CopyNumber(m, "mirror_size", &mirror.mirror_size);
  CopyNumber(m, "mirror_version", &mirror.mirror_version);
  return mirror;
}

// Throws when a member has another kind than the catalogue gives it.
std::optional<SystemImageInfo> ReadSystem(const json& s) {
  SystemImageInfo system;
  if (!s.is_object()) return std::nullopt;
  CopyText(s, "system_val", &system.system_val);
  CopyText(s, "system_name", &system.system_name);
  CopyText(s, "logo_url", &system.logo_url);
  auto data = s.find("data");
  if (data == s.end() || !data->is_array()) return std::nullopt;
  for (const json& m : *data) {
    MirrorInfo mirror = ReadMirror(m);
    if (!IsX86Image(mirror)) system.data.push_back(std::move(mirror));
  }
  return system;
}

bool IsRemoved(unsigned char c) {
  static const char kRemoved[] = " \t\n\v\f\r()+,-./[\\]_{}";
  for (const char* r = kRemoved; *r; ++r)
    if (c == static_cast<unsigned char>(*r)) return true;
  return false;
}

std::string JoinedKey(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& t : texts) {
    if (t.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += t;
  }
  return NormalizeText(joined);
}

void RemoveAll(std::string* text, const std::string& word) {
  for (size_t at = text->find(word); at != std::string::npos; at = text->find(word, at)) text->erase(at, word.size());
}

void AddKeyword(std::vector<std::string>* keywords, const std::string& word) {
  std::string normal = NormalizeText(word);
  for (const std::string& k : *keywords)
    if (k == normal) return;
  keywords->push_back(normal);
}

std::vector<std::string> Keywords(const std::string& caption) {
  std::vector<std::string> keywords;
  std::string rest = caption;
  for (const char* w : {"windows11", "windows10", "windows8", "windows7", "win11", "win10", "win8", "win7"})
    RemoveAll(&rest, w);
  for (char d = '0'; d <= '9'; ++d) RemoveAll(&rest, std::string(1, d));
  if (!rest.empty()) keywords.push_back(rest);
  static const std::pair<const char*, const char*> kEditions[] = {
      {"专业", "pro"}, {"家庭", "home"}, {"企业", "enterprise"}, {"教育", "education"}, {"工作站", "workstation"}};
  for (const auto& [chinese, english] : kEditions) {
    if (caption.find(chinese) == std::string::npos && caption.find(english) == std::string::npos) continue;
    AddKeyword(&keywords, chinese);
    AddKeyword(&keywords, english);
  }
  return keywords;
}

int BuildPoints(int64_t running, int64_t image) {
  if (running <= 0 || image <= 0) return 0;
  int64_t apart = running > image ? running - image : image - running;
  if (apart == 0) return 60;
  if (apart <= 10) return 40;
  if (apart <= 50) return 25;
  if (apart <= 200) return 10;
  return 0;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool Beats(int score, const MirrorInfo& m, int bestScore, const MirrorInfo& best) {
  if (score != bestScore) return score > bestScore;
  if (m.mirror_version != best.mirror_version) return m.mirror_version > best.mirror_version;
  return m.is_recommend && !best.is_recommend;
}

}  // namespace

bool IsX86Image(const MirrorInfo& mirror) { return mirror.arch == "x86"; }

std::string NormalizeText(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string win;
  for (size_t i = 0; i < lower.size();) {
    if (lower.compare(i, 7, "windows") == 0) {
      win += "win";
      i += 7;
    } else {
      win += lower[i++];
    }
  }
  std::string out;
  for (char c : win)
    if (!IsRemoved(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::string NormalizeArchName(const std::string& word) {
  std::string n = NormalizeText(word);
  if (n == "amd64" || n == "amdx64" || n == "x8664") return "x64";
  if (n == "x8632" || n == "wow6432") return "x86";
  return n;
}

std::string MakeImageKey(const SystemImageInfo& system, const MirrorInfo& mirror) {
  return MakeImageKey(SelectedSystemInfo{system.system_val, system.system_name, system.logo_url, mirror});
}

std::string MakeImageKey(const SelectedSystemInfo& selected) {
  const MirrorInfo& m = selected.mirror;
  std::string name = selected.system_name;
  if (!m.mirror_name.empty()) name += (name.empty() ? "" : " ") + m.mirror_name;
  std::string version = !m.version.empty() ? m.version : m.mirror_version > 0 ? std::to_string(m.mirror_version) : "";
  return JoinedKey({name, version, NormalizeArchName(m.arch)});
}

std::vector<SystemImageInfo> CSrvProduct::ParseMirrorList(const std::string& body) {
  std::vector<SystemImageInfo> catalogue;
  json root = json::parse(body, nullptr, false);
  if (!root.is_object()) return catalogue;
  auto code = root.find("code");
  auto result = root.find("result");
  if (code == root.end() || !code->is_number_integer() || code->get<int64_t>() != 200) return catalogue;
  if (result == root.end() || !result->is_array()) return catalogue;
  for (const json& s : *result) {
    try {
      if (auto system = ReadSystem(s)) catalogue.push_back(std::move(*system));
    } catch (const json::exception&) {
      // This system only: its neighbours are read on.
    }
  }
  return catalogue;
}

std::vector<SystemImageInfo> CSrvProduct::FetchMirrorList() {
  const ServiceSettings& settings = ServiceSettings::Load();
  SignParams params = {{"dev", "soui"}, {"theme", Unicode2Utf8Str(UiStyleNames::GetFirst())}};
  SignParams signedParams = SignRequestParams(params);
  if (settings.api_base.empty() || signedParams["sign"].empty()) return {};
  try {
    async_http_client::HttpClient client(settings.api_base + "Index/Winre/getMirrorList?" +
                                         BuildQueryString(signedParams));
    client.SetConnectTimeout(4000);
    async_http_client::ResponseResult reply = client.Get();
    if (reply.code != 0 || !reply || reply->status != 200) return {};
    return ParseMirrorList(reply->body);
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<DefaultImageChoice> CSrvProduct::LoadImageCatalogue() {
  std::vector<SystemImageInfo> catalogue = FetchMirrorList();
  if (catalogue.empty()) return std::nullopt;
  return BuildImageLists(catalogue);
}

std::optional<DefaultImageChoice> CSrvProduct::BuildImageLists(const std::vector<SystemImageInfo>& catalogue) {
  if (catalogue.empty()) return std::nullopt;
  return PickDefaultImage(catalogue, DescribeRunningSystem());
}

int CSrvProduct::ScoreImage(const MirrorInfo& m, const std::string& key, const SystemImageEntry& running) {
  int score = m.is_recommend ? 5 : 0;
  std::string arch = NormalizeArchName(m.arch);
  if (!arch.empty() && arch == running.arch) score += 40;
  score += BuildPoints(running.build, m.mirror_version);
  const std::string& match = running.match_key;
  if (!match.empty() && !key.empty() && (Contains(match, key) || Contains(key, match))) score += 30;
  if (!running.display_version.empty() && Contains(key, running.display_version)) score += 20;
  for (const std::string& word : running.keywords)
    if (!word.empty() && Contains(key, word)) return score + 100;
  return score;
}

std::optional<DefaultImageChoice> CSrvProduct::PickDefaultImage(const std::vector<SystemImageInfo>& catalogue,
                                                                const SystemImageEntry& running) {
  std::optional<DefaultImageChoice> best;
  int bestScore = 0;
  for (const SystemImageInfo& system : catalogue) {
    for (const MirrorInfo& m : system.data) {
      std::string key = MakeImageKey(system, m);
      int score = ScoreImage(m, key, running);
      if (best && !Beats(score, m, bestScore, best->selected.mirror)) continue;
      best = DefaultImageChoice{{system.system_val, system.system_name, system.logo_url, m}, key};
      bestScore = score;
    }
  }
  return best;
}

SystemImageEntry CSrvProduct::DescribeSystem(const std::string& caption, const std::string& displayVersion,
                                             int64_t build, int bits) {
  SystemImageEntry e;
  std::string word = bits < 64 ? "x86" : "x64";
  e.caption = NormalizeText(caption);
  e.display_version = NormalizeText(displayVersion);
  e.arch = NormalizeArchName(word);
  e.match_key = JoinedKey({caption, displayVersion, e.arch});
  e.build = build;
  e.keywords = Keywords(e.caption);
  return e;
}

SystemImageEntry CSrvProduct::DescribeRunningSystem() {
  return DescribeSystem(Unicode2Utf8Str(Utility::Trim(GetOSCaption())),
                        Unicode2Utf8Str(Utility::Trim(GetOSDisplayVersion())), GetOSBuildNumber(),
                        Utility::GetOsBits());
}
