// What made a server's JSON answer unreadable, said precisely for the log and the developer tools:
// where the text stopped being JSON, or which member has which wrong kind.
#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

// Parses `text` into *out; false with *why saying where it stopped being JSON ("not JSON: parse
// error at line 1, column 13: ...").
bool ParseReply(const std::string& text, nlohmann::json* out, std::string* why);

// "<path>: <kind>, not <expected>", as in "result[1].data: object, not an array".
std::string WrongKind(const std::string& path, const nlohmann::json& value, const char* expected);

// What keeps `answer` from being an object whose "code" is the integer 200 ("the answer: array, not
// an object", "code: missing", "code: string, not an integer", "code: 500, not 200"), or "".
std::string CodeProblem(const nlohmann::json& answer);

// A member read as another kind than the one it has; `path` gains the outer levels as it passes them.
struct ReplyMemberError {
  std::string path;
  std::string kind;      // what it has
  const char* expected;  // what the reader takes
  std::string Text() const { return path + ": " + kind + ", not " + expected; }
};

// The member `name` of `from` as T when present (else *to untouched); a value that T cannot take
// throws ReplyMemberError naming the member. T: std::string or an integer type.
template <typename T>
void ReadMember(const nlohmann::json& from, const char* name, T* to);
