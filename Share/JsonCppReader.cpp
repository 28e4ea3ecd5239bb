#include "JsonCppReader.h"

#include <memory>
#include <stdexcept>

#include "StringConvert.h"
#include "StringHelper.h"

namespace {

// A server reply nested deeper than jsoncpp's limit makes its parse throw; report it as a
// failed parse so that callers handling the result are not bypassed.
class NoThrowCharReader : public Json::CharReader {
 public:
  explicit NoThrowCharReader(Json::CharReader* inner) : m_inner(inner) {}
  bool parse(const char* begin, const char* end, Json::Value* root, std::string* errs) override {
    try {
      return m_inner->parse(begin, end, root, errs);
    } catch (const Json::Exception& e) {
      if (errs) *errs = e.what();
      return false;
    }
  }

 private:
  std::unique_ptr<Json::CharReader> m_inner;
};

}  // namespace

CJsonCppReader::CJsonCppReader() {
  m_reader = new NoThrowCharReader(m_builder.newCharReader());
  OnCreate();
}

CJsonCppReader::~CJsonCppReader() { CJsonCppReader::Release(); }

bool CJsonCppReader::Init() { return true; }

bool CJsonCppReader::Release() {
  delete m_reader;
  m_reader = nullptr;
  return true;
}

void CJsonCppReader::OnCreate() {}

Json::CharReader* CJsonCppReader::GetReader() { return m_reader; }

bool JsonParseToTexts(const std::string& utf8, std::map<std::string, std::string>& texts) {
  CJsonCppReader reader;
  Json::Value root;
  std::string errors;
  if (!reader.GetReader()->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors)) return false;
  for (const auto& name : root.getMemberNames()) {
    std::string text;
    if (!JsonValueToString(root[name], text)) return false;
    texts[name] = text;
  }
  return true;
}

bool JsonValueToString(const Json::Value& value, std::string& text) {
  try {
    switch (value.type()) {
      case Json::nullValue:
        text = "null";
        return true;
      case Json::intValue:
      case Json::uintValue:
        text = std::to_string(value.asUInt());
        return true;
      case Json::realValue:
        text = StrFormatA("%f", value.asDouble());
        return true;
      case Json::stringValue:
        text = value.asString();
        return true;
      case Json::booleanValue:
        text = value.asBool() ? "1" : "0";
        return true;
      case Json::arrayValue:
        text = "jcr_value_array";
        return false;
      case Json::objectValue:
        text = "jcr_value_object";
        return false;
    }
  } catch (const Json::Exception&) {
    text = "jcr_value_exception";
    return false;
  }
  text = "jcr_value_unknown";
  return false;
}

void JsonCheckMember(const Json::Value& value, const std::string& key) {
  if (!value.isObject()) throw std::runtime_error(StrW2Utf8(L"Error:json 不是对象"));
  if (!value.isMember(key))
    throw std::runtime_error(StrW2Utf8(StrFormatW(L"Error:json对象key不存在\r\n%s", StrUtf82W(key).c_str())));
}
