#include "WinPERunConfig.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "StringConvert.h"

namespace {

using Json = nlohmann::json;

const char* const kMembers[] = {
    "Guid",         "ArchType",          "ImageIndex",         "SystemVersion", "SystemFileType", "InstallSystemType",
    "WinPERunType", "SystemDisplayName", "VersionDisplayName", "ImagePath",     "ProductSellID"};
constexpr size_t kGuidLength = 38;

bool ReadText(const Json& doc, const char* name, std::wstring* text) {
  const Json& v = doc[name];
  if (v.is_null()) return text->clear(), true;
  if (!v.is_string()) return false;
  *text = Utf8ToUnicodeStr(v.get<std::string>());
  return true;
}

// A JSON integer that fits the field and passes the test goes into *field; anything else leaves 0.
template <typename T, typename Test>
bool ReadChecked(const Json& doc, const char* name, T* field, Test test) {
  const Json& v = doc[name];
  *field = 0;
  if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX)) return false;
  const int64_t value = v.get<int64_t>();
  if (value < std::numeric_limits<T>::min() || value > static_cast<int64_t>(std::numeric_limits<T>::max()) ||
      !test(value))
    return false;
  *field = static_cast<T>(value);
  return true;
}

bool OneToThree(int64_t v) { return v >= 1 && v <= 3; }
bool OneOrTwo(int64_t v) { return v == 1 || v == 2; }

}  // namespace

std::string WinPERunConfig::ToJson() const {
  Json doc = Json::object();
  doc["Guid"] = UnicodeToUtf8(Guid);
  doc["ArchType"] = ArchType;
  doc["ImageIndex"] = ImageIndex;
  doc["SystemVersion"] = SystemVersion;
  doc["SystemFileType"] = SystemFileType;
  doc["InstallSystemType"] = InstallSystemType;
  doc["WinPERunType"] = WinPERunType;
  doc["SystemDisplayName"] = UnicodeToUtf8(SystemDisplayName);
  doc["VersionDisplayName"] = UnicodeToUtf8(VersionDisplayName);
  doc["ImagePath"] = UnicodeToUtf8(ImagePath);
  doc["ProductSellID"] = UnicodeToUtf8(ProductSellID);
  // Replacement instead of an exception: a text that came from outside never ends the writer.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool WinPERunConfig::FromJson(const std::string& json) {
  Json doc = Json::parse(json, nullptr, false);
  if (!doc.is_object()) return false;
  for (const char* name : kMembers)
    if (!doc.contains(name)) return false;
  const Json& guid = doc["Guid"];
  if (!guid.is_string() || guid.get<std::string>().empty()) return false;
  Guid = Utf8ToUnicodeStr(guid.get<std::string>());
  if (Guid.size() != kGuidLength || Guid.front() != L'{' || Guid.back() != L'}') return Guid.clear(), false;
  if (!ReadChecked(doc, "ArchType", &ArchType, OneOrTwo)) return false;
  if (!ReadChecked(doc, "ImageIndex", &ImageIndex, [](int64_t v) { return v != 0; })) return false;
  if (!ReadChecked(doc, "SystemVersion", &SystemVersion, [](int64_t v) { return v >= 7601; })) return false;
  if (!ReadChecked(doc, "SystemFileType", &SystemFileType, OneToThree)) return false;
  if (!ReadChecked(doc, "InstallSystemType", &InstallSystemType, OneToThree)) return false;
  if (!ReadChecked(doc, "WinPERunType", &WinPERunType, OneOrTwo)) return false;
  if (!ReadText(doc, "SystemDisplayName", &SystemDisplayName) ||
      !ReadText(doc, "VersionDisplayName", &VersionDisplayName) || !ReadText(doc, "ImagePath", &ImagePath) ||
      !ReadText(doc, "ProductSellID", &ProductSellID))
    return false;
  if (ProductSellID.empty()) ProductSellID = L"001";
  return true;
}
