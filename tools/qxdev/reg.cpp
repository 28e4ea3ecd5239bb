// qxdev reg: registry values by full key path, through the product's registry classes.
#include <algorithm>
#include <string>
#include <vector>

#include "RegistryEx.h"
#include "RegistryPath.h"
#include "StringConvert.h"
#include "qxdev.h"

namespace {

const char kFamily[] = "reg";

struct TypeName {
  DWORD type;
  const char* name;
};
const TypeName kTypes[] = {{REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
                           {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},   {REG_QWORD, "REG_QWORD"}};

std::wstring NameOf(DWORD type) {
  for (const auto& t : kTypes)
    if (t.type == type) return qxdev::Wide(t.name);
  return L"REG_TYPE_" + std::to_wstring(type);
}

bool TypeOf(const std::string& name, DWORD* type) {
  for (const auto& t : kTypes)
    if (name == t.name) {
      *type = t.type;
      return true;
    }
  return false;
}

std::wstring Hex(const BYTE* bytes, DWORD size) {
  const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  for (DWORD i = 0; i < size; ++i) {
    if (i) out += L' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

int Failed(const std::wstring& what) {
  qxdev::Err(what);
  return 1;
}

int Get(const std::vector<std::string>& args) {
  if (args.size() != 2) return qxdev::Usage(kFamily);
  std::wstring path = qxdev::Wide(args[0]), name = qxdev::Wide(args[1]);
  RegistryKey key = RegistryKey::Open(path);
  RegistryValue value = key.Value(name);
  if (!value.Exists()) return Failed(L"value not found");
  DWORD type = value.GetType();
  std::wstring text;
  if (type == REG_DWORD) {
    text = std::to_wstring(value.GetDword());
  } else if (type == REG_QWORD) {
    text = std::to_wstring(value.GetQword());
  } else if (type == REG_SZ) {
    text = value.GetString();
  } else {
    RegKeyPair pair = ParseRegistryPath(path);
    CRegistryEx reg(pair.first, pair.second, name, 1);
    if (type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
      text = reg.GetSz(L"");
    } else if (type == REG_BINARY) {
      DWORD size = 0;
      const BYTE* bytes = reg.GetBinary(&size);
      text = bytes ? Hex(bytes, size) : L"";
    }
  }
  qxdev::Out(NameOf(type) + L" " + text);
  return 0;
}

// The data as the type stores it; refused (nothing written) when it does not fit the type.
bool ParseData(DWORD type, const std::string& text, ULONGLONG* number, std::string* bytes) {
  if (type == REG_BINARY && !qxdev::ParseHex(text, bytes)) {
    qxdev::Refuse(L"REG_BINARY data " + qxdev::Shown(text) + L" is not hex digits in pairs");
    return false;
  }
  if (type != REG_DWORD && type != REG_QWORD) return true;
  std::string what = "the " + qxdev::Utf8(NameOf(type)) + " value";
  auto value = qxdev::Number(what.c_str(), text, type == REG_DWORD ? 0xFFFFFFFFull : ~0ull);
  if (value) *number = *value;
  return value.has_value();
}

// Windows' limits: 255 characters a key name, 16,383 a value name. A longer one is refused before
// the key is made, rather than failing after.
bool CheckNames(const std::wstring& path, const std::wstring& name) {
  for (size_t start = 0, end = 0; start <= path.size(); start = end + 1) {
    end = std::min(path.find(L'\\', start), path.size());
    if (end - start > 255) {
      qxdev::Refuse(L"the KEY has a name longer than 255 characters");
      return false;
    }
  }
  if (name.size() <= 16383) return true;
  qxdev::Refuse(L"the NAME is longer than 16383 characters");
  return false;
}

int Set(const std::vector<std::string>& args) {
  DWORD type = 0;
  if (args.size() != 4) return qxdev::Usage(kFamily);
  if (!TypeOf(args[2], &type)) return qxdev::Refuse(L"unknown value type " + qxdev::Shown(args[2]));
  if (!qxdev::Given("the KEY", args[0])) return qxdev::kRefused;
  ULONGLONG number = 0;
  std::string bytes;
  if (!ParseData(type, args[3], &number, &bytes)) return qxdev::kRefused;
  std::wstring path = qxdev::Wide(args[0]), name = qxdev::Wide(args[1]);
  if (!CheckNames(path, name)) return qxdev::kRefused;
  if (!RegKeyExistsByPath(path) && !RegCreateKeyByPath(path)) return Failed(L"RegCreateKeyByPath failed");
  if (type == REG_BINARY) {
    RegKeyPair pair = ParseRegistryPath(path);
    CRegistryEx reg(pair.first, pair.second, name, 1);
    reg.SetBinary(bytes.data(), static_cast<DWORD>(bytes.size()));
    return 0;
  }
  RegistryKey key = RegistryKey::OpenEx(path, KEY_WRITE);
  if (type == REG_DWORD || type == REG_QWORD)
    return key.SetNumber(name, number, type) ? 0 : Failed(L"RegistryKey::SetNumber failed");
  return key.SetString(name, qxdev::Wide(args[3]), type) ? 0 : Failed(L"RegistryKey::SetString failed");
}

int Del(const std::vector<std::string>& args) {
  if (args.size() == 1) return RegDeleteKeyByPath(qxdev::Wide(args[0])) ? 0 : Failed(L"RegDeleteKeyByPath failed");
  if (args.size() == 2)
    return RegDeleteValueByPath(qxdev::Wide(args[0]), qxdev::Wide(args[1])) ? 0
                                                                            : Failed(L"RegDeleteValueByPath failed");
  return qxdev::Usage(kFamily);
}

int Run(const std::string& command, const std::vector<std::string>& args) {
  try {
    if (command == "get") return Get(args);
    if (command == "set") return Set(args);
    if (command == "del") return Del(args);
  } catch (const std::exception& e) {
    return Failed(GetExceptionText(e));
  }
  return qxdev::Usage(kFamily);
}

}  // namespace

QXDEV_FAMILY(kFamily, Run,
             "get KEY NAME | set KEY NAME REG_SZ|REG_EXPAND_SZ|REG_MULTI_SZ|REG_DWORD|REG_QWORD|REG_BINARY DATA | del "
             "KEY [NAME]");
