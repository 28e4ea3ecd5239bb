// WMI's pieces inside the module: values, rows, the WQL form the layer answers, the classes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx::wbem {

// The VARIANT types of a number and a text (VT_I4, VT_BSTR), for sources without the OLE headers.
constexpr unsigned short kI4 = 3, kBstr = 8;

// A property's value as VARIANT types name it: text, a number, numbers, or null.
struct Value {
  unsigned short vt = 1;  // VT_NULL
  std::wstring text;
  int64_t number = 0;
  std::vector<int32_t> numbers;
};

struct Property {
  std::wstring name;
  Value value;
};
using Row = std::vector<Property>;

// SELECT props|* FROM class [WHERE prop = literal | prop LIKE 'pattern'].
struct Query {
  std::vector<std::wstring> properties;  // empty: all
  std::wstring className;
  std::wstring whereProperty;  // empty: no condition
  bool like = false;
  Value literal;
};

// The query, or nullopt when it is not of that form.
std::optional<Query> ParseWql(const std::wstring& text);
// Case-insensitive comparison and LIKE ("%" any run, "_" one character).
bool SameText(const std::wstring& a, const std::wstring& b);
bool Like(const std::wstring& text, const std::wstring& pattern);

// The class's rows (a class the layer does not know: nullopt).
std::optional<std::vector<Row>> ClassRows(const std::wstring& className);

}  // namespace qx::wbem
