// The maker's system-image catalogue: fetching it, its records, and the default image for the
// running Windows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One downloadable image; texts UTF-8 as received. Every member starts at 0, false or empty,
// and the reader sets those the reply carries.
struct MirrorInfo {
  std::string mirror_val;
  std::string mirror_name;
  bool is_recommend = false;
  int32_t mirror_index = 0;
  std::string arch;
  int64_t mirror_size = 0;
  std::string update_time;
  std::string mirror_url;
  std::string mirror_suffix;
  std::string mirror_md5;
  int64_t mirror_version = 0;
  std::string version;
};

struct SystemImageInfo {
  std::string system_val;
  std::string system_name;
  std::string logo_url;
  std::vector<MirrorInfo> data;
};

struct SelectedSystemInfo {
  std::string system_val;
  std::string system_name;
  std::string logo_url;
  MirrorInfo mirror;
};

struct DefaultImageChoice {
  SelectedSystemInfo selected;
  std::string image_key;
};

// The running Windows in the catalogue's terms.
struct SystemImageEntry {
  std::string caption;
  std::string display_version;
  std::string match_key;
  std::string arch;
  int64_t build = 0;
  std::vector<std::string> keywords;
};

// True when the architecture text is exactly "x86".
bool IsX86Image(const MirrorInfo& mirror);

class CSrvProduct {
 public:
  virtual ~CSrvProduct() = default;

  // GET Index/Winre/getMirrorList, signed; an empty list for every failure. What made the answer
  // unreadable, or left a system out, is logged and, when asked, put in *problems.
  static std::vector<SystemImageInfo> FetchMirrorList(std::vector<std::string>* problems = nullptr);
  // The catalogue of a reply body; empty when the body is not a catalogue. *problems (when given)
  // gains one line for an unreadable answer ("not JSON: ...", "code: string, not an integer") or
  // for each system left out ("result[1].data[0].mirror_size: string, not a number; ...").
  static std::vector<SystemImageInfo> ParseMirrorList(const std::string& body,
                                                      std::vector<std::string>* problems = nullptr);
  // FetchMirrorList, then BuildImageLists when it is not empty.
  static std::optional<DefaultImageChoice> LoadImageCatalogue();
  // The best image of the catalogue for the running Windows; absent when there is no image.
  static std::optional<DefaultImageChoice> BuildImageLists(const std::vector<SystemImageInfo>& catalogue);
  // The same for a given description of the running Windows.
  static std::optional<DefaultImageChoice> PickDefaultImage(const std::vector<SystemImageInfo>& catalogue,
                                                            const SystemImageEntry& running);
  static int ScoreImage(const MirrorInfo& mirror, const std::string& imageKey, const SystemImageEntry& running);
  static SystemImageEntry DescribeRunningSystem();
  // Describes a system from its caption, display version, build and bits.
  static SystemImageEntry DescribeSystem(const std::string& caption, const std::string& displayVersion, int64_t build,
                                         int bits);
};

// Lower-case ASCII, "windows" -> "win", blanks and ( ) + , - . / [ \ ] _ { } removed.
std::string NormalizeText(const std::string& text);
// The normalised word, with amd64/amdx64/x8664 -> x64 and x8632/wow6432 -> x86.
std::string NormalizeArchName(const std::string& word);
std::string MakeImageKey(const SystemImageInfo& system, const MirrorInfo& mirror);
std::string MakeImageKey(const SelectedSystemInfo& selected);
