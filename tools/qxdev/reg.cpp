// qxdev reg: registry values by full key path, through the product's registry classes.
#include <cctype>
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

bool ParseNumber(const std::string& text, ULONGLONG* value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  try {
    *value = std::stoull(text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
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

int Set(const std::vector<std::string>& args) {
  DWORD type = 0;
  if (args.size() != 4 || !TypeOf(args[2], &type)) return qxdev::Usage(kFamily);
  std::wstring path = qxdev::Wide(args[0]), name = qxdev::Wide(args[1]);
  ULONGLONG number = 0;
  std::string bytes;
  bool isNumber = type == REG_DWORD || type == REG_QWORD;
  if ((isNumber && !ParseNumber(args[3], &number)) || (type == REG_BINARY && !qxdev::ParseHex(args[3], &bytes)))
    return qxdev::Usage(kFamily);
  if (!RegKeyExistsByPath(path) && !RegCreateKeyByPath(path)) return Failed(L"RegCreateKeyByPath failed");
  if (type == REG_BINARY) {
    RegKeyPair pair = ParseRegistryPath(path);
    CRegistryEx reg(pair.first, pair.second, name, 1);
    reg.SetBinary(bytes.data(), static_cast<DWORD>(bytes.size()));
    return 0;
  }
  RegistryKey key = RegistryKey::OpenEx(path, KEY_WRITE);
  if (isNumber) return key.SetNumber(name, number, type) ? 0 : Failed(L"RegistryKey::SetNumber failed");
  return key.SetString(name, qxdev::Wide(args[3]), type) ? 0 : Failed(L"RegistryKey::SetString failed");
}

int Del(const std::vector<std::string>& args) {
  if (args.size() == 1)
    return RegDeleteKeyByPath(qxdev::Wide(args[0])) ? 0 : Failed(L"RegDeleteKeyByPath failed");
  if (args.size() == 2)
    return RegDeleteValueByPath(qxdev::Wide(args[0]), qxdev::Wide(args[1])) ? 0 : Failed(L"RegDeleteValueByPath failed");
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

QXDEV_FAMILY(kFamily, Run, "get KEY NAME | set KEY NAME REG_SZ|REG_EXPAND_SZ|REG_MULTI_SZ|REG_DWORD|REG_QWORD|REG_BINARY DATA | del KEY [NAME]");
