#include "ReplyProblem.h"

#include <cstdint>
#include <type_traits>

#include <nlohmann/json.hpp>

bool ParseReply(const std::string& text, nlohmann::json* out, std::string* why) {
  try {
    *out = nlohmann::json::parse(text);
    return true;
  } catch (const nlohmann::json::exception& e) {
    // The library's text names line and column after its own "[json.exception...] " tag.
    std::string what = e.what();
    size_t tag = what.find("] ");
    *why = "not JSON: " + (tag == std::string::npos ? what : what.substr(tag + 2));
    return false;
  }
}

std::string WrongKind(const std::string& path, const nlohmann::json& value, const char* expected) {
  return ReplyMemberError{path, value.type_name(), expected}.Text();
}

std::string CodeProblem(const nlohmann::json& answer) {
  if (!answer.is_object()) return WrongKind("the answer", answer, "an object");
  auto code = answer.find("code");
  if (code == answer.end()) return "code: missing";
  if (!code->is_number_integer()) return WrongKind("code", *code, "an integer");
  if (*code != 200) return "code: " + code->dump() + ", not 200";
  return "";
}

template <typename T>
void ReadMember(const nlohmann::json& from, const char* name, T* to) {
  auto it = from.find(name);
  if (it == from.end()) return;
  try {
    *to = it->get<T>();
  } catch (const nlohmann::json::type_error&) {
    throw ReplyMemberError{name, it->type_name(), std::is_same_v<T, std::string> ? "a string" : "a number"};
  }
}

template void ReadMember<std::string>(const nlohmann::json&, const char*, std::string*);
template void ReadMember<int32_t>(const nlohmann::json&, const char*, int32_t*);
template void ReadMember<int64_t>(const nlohmann::json&, const char*, int64_t*);
