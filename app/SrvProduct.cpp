#include "SrvProduct.h"

#include <nlohmann/json.hpp>

#include "DlgOwnerStack.h"
#include "OsFacts.h"
#include "QXLog.h"
#include "ReplyProblem.h"
#include "RequestSign.h"
#include "ServiceSettings.h"
#include "StringConvert.h"
#include "TextUtility.h"
#include "Utility.h"
#include "http/HttpClient.h"

namespace {

using nlohmann::json;

template <typename T>
void CopyNumber(const json& from, const char* name, T* to) {
  if (!from.contains(name)) return;
  int64_t value = 0;
  ReadMember(from, name, &value);
  *to = static_cast<T>(value);
}

// Throws ReplyMemberError for a member of another kind than the catalogue gives it.
MirrorInfo ReadMirror(const json& m) {
  MirrorInfo mirror;
  ReadMember(m, "mirror_val", &mirror.mirror_val);
  ReadMember(m, "mirror_name", &mirror.mirror_name);
  ReadMember(m, "arch", &mirror.arch);
  ReadMember(m, "update_time", &mirror.update_time);
  ReadMember(m, "mirror_url", &mirror.mirror_url);
  ReadMember(m, "mirror_suffix", &mirror.mirror_suffix);
  ReadMember(m, "mirror_md5", &mirror.mirror_md5);
  ReadMember(m, "version", &mirror.version);
  int32_t recommend = 0;
  ReadMember(m, "is_recommend", &recommend);
  mirror.is_recommend = recommend == 1;
  CopyNumber(m, "mirror_index", &mirror.mirror_index);
  CopyNumber(m, "mirror_size", &mirror.mirror_size);
  CopyNumber(m, "mirror_version", &mirror.mirror_version);
  return mirror;
}

// Reads one system into *system; what leaves it out of the catalogue, as a path inside it
// (": number, not an object", "data[2].arch: number, not a string"), or "".
std::string ReadSystem(const json& s, SystemImageInfo* system) {
  if (!s.is_object()) return WrongKind("", s, "an object");
  try {
    ReadMember(s, "system_val", &system->system_val);
    ReadMember(s, "system_name", &system->system_name);
    ReadMember(s, "logo_url", &system->logo_url);
  } catch (const ReplyMemberError& e) {
    return e.Text();
  }
  auto data = s.find("data");
  if (data == s.end()) return "data: missing";
  if (!data->is_array()) return WrongKind("data", *data, "an array");
  for (size_t i = 0; i < data->size(); ++i) {
    try {
      MirrorInfo mirror = ReadMirror((*data)[i]);
      if (!IsX86Image(mirror)) system->data.push_back(std::move(mirror));
    } catch (const ReplyMemberError& e) {
      return "data[" + std::to_string(i) + "]." + e.Text();
    }
  }
  return "";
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

std::vector<SystemImageInfo> CSrvProduct::ParseMirrorList(const std::string& body, std::vector<std::string>* problems) {
  std::vector<SystemImageInfo> catalogue;
  std::vector<std::string> unused;
  if (!problems) problems = &unused;
  auto fail = [&](std::string why) { return problems->push_back(std::move(why)), catalogue; };
  json root;
  std::string why;
  if (!ParseReply(body, &root, &why)) return fail(why);
  if (std::string problem = CodeProblem(root); !problem.empty()) return fail(problem);
  auto result = root.find("result");
  if (result == root.end()) return fail("result: missing");
  if (!result->is_array()) return fail(WrongKind("result", *result, "an array"));
  for (size_t i = 0; i < result->size(); ++i) {
    SystemImageInfo system;
    std::string problem;
    try {
      problem = ReadSystem((*result)[i], &system);
    } catch (const json::exception& e) {
      problem = std::string(": ") + e.what();
    }
    // This system only: its neighbours are read on.
    const std::string at = "result[" + std::to_string(i) + "]";
    if (!problem.empty())
      problems->push_back(at + (problem[0] == ':' ? "" : ".") + problem + "; system left out");
    else
      catalogue.push_back(std::move(system));
  }
  return catalogue;
}

std::vector<SystemImageInfo> CSrvProduct::FetchMirrorList(std::vector<std::string>* problems) {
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
    std::vector<std::string> found;
    std::vector<SystemImageInfo> catalogue = ParseMirrorList(reply->body, &found);
    for (const std::string& problem : found) QXLOG_WARNING("catalogue: {}", problem);
    if (problems) *problems = std::move(found);
    return catalogue;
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
