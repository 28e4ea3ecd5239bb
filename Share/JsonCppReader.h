// Reading JSON with jsoncpp: a character reader with jsoncpp's default settings, and helpers
// that flatten an object into texts.
#pragma once
#include <map>
#include <string>

#include <json/json.h>

class CJsonCppReader {
 public:
  CJsonCppReader();
  virtual ~CJsonCppReader();
  virtual bool Init();
  // Deletes the character reader.
  virtual bool Release();
  virtual void OnCreate();

  // Parse with reader->parse(begin, end, &value, &errors). Where jsoncpp would throw (nesting
  // past its stack limit) the reader answers false with jsoncpp's text instead.
  Json::CharReader* GetReader();

 private:
  Json::CharReaderBuilder m_builder;
  Json::CharReader* m_reader = nullptr;
};

// Each member of the root object as text (JsonValueToString); false when the text does not parse
// or a member does not convert (the members before it stay). A root that is neither an object
// nor null makes jsoncpp throw.
bool JsonParseToTexts(const std::string& utf8, std::map<std::string, std::string>& texts);
// Scalars as text: null "null", integers as unsigned 32-bit, reals "%f", booleans "1"/"0".
// Arrays, objects and integers outside 0..4294967295 give a marker text and false.
bool JsonValueToString(const Json::Value& value, std::string& text);
// Returns when value is an object holding key; otherwise throws std::runtime_error with a UTF-8 text.
void JsonCheckMember(const Json::Value& value, const std::string& key);
