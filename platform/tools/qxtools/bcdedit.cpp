// bcdedit over the machine's boot stores (JSON documents of ours, see qx/bcd.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "common.h"
#include "qx/bcd.h"
#include "qx/machine.h"

namespace qxtools {
namespace {

using Json = qx::bcd::Json;

constexpr uint32_t kCorrupt = 1009;  // ERROR_BADDB

const char* const kOrder[] = {"device",         "path",
                              "description",    "locale",
                              "inherit",        "default",
                              "resumeobject",   "displayorder",
                              "bootsequence",   "toolsdisplayorder",
                              "timeout",        "ramdisksdidevice",
                              "ramdisksdipath", "osdevice",
                              "systemroot",     "detecthal",
                              "winpe",          "ems"};
const char* const kBooleans[] = {"detecthal", "winpe", "ems"};
const char* const kLists[] = {"inherit", "displayorder", "bootsequence", "toolsdisplayorder"};
const char* const kIds[] = {"default", "resumeobject"};

template <size_t N>
bool In(const char* const (&set)[N], const std::string& name) {
  return std::find_if(std::begin(set), std::end(set), [&](const char* s) { return name == s; }) != std::end(set);
}

struct Failure {
  std::wstring what;  // "reference the specified entry"...; empty for bad syntax
  uint32_t code;
};
const wchar_t kReference[] = L"reference the specified entry";
const wchar_t kDelete[] = L"delete the specified entry";
const wchar_t kCreate[] = L"create the specified entry";
const wchar_t kDeleteValue[] = L"delete the specified data element";

class Store {
 public:
  bool system = false;
  std::string host;
  Json doc;

  // The entry's stored GUID for an id as written, or empty when it names nothing here.
  std::string Find(const std::wstring& text) const {
    std::string id = Narrow(Lower(text));
    if (id == "{current}")
      id = system ? doc.value("current", "") : "";
    else if (id == "{bootmgr}")
      id = qx::bcd::kBootmgrId;
    else if (id == "{default}") {
      const Json* m = Object(qx::bcd::kBootmgrId);
      id = m && (*m)["elements"].contains("default") ? (*m)["elements"]["default"].get<std::string>() : "";
    }
    return Object(id) ? id : "";
  }
  Json* Object(const std::string& id) {
    auto& objects = doc["objects"];
    return !id.empty() && objects.contains(id) ? &objects[id] : nullptr;
  }
  const Json* Object(const std::string& id) const {
    const auto& objects = doc["objects"];
    return !id.empty() && objects.contains(id) ? &objects[id] : nullptr;
  }
  std::string Show(const std::string& id) const {
    if (system && id == doc.value("current", "")) return "{current}";
    if (id == qx::bcd::kBootmgrId) return "{bootmgr}";
    return id;
  }
  bool WellKnown(const std::wstring& text, const std::string& id) const {
    std::wstring t = Lower(text);
    return t == L"{current}" || t == L"{bootmgr}" || t == L"{default}" || id == qx::bcd::kBootmgrId ||
           (system && id == doc.value("current", ""));
  }
};

bool IsGuidId(const std::wstring& text) {
  static const std::wregex re(L"\\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\}");
  return std::regex_match(text, re);
}
bool IsId(const std::wstring& text) { return !text.empty() && text[0] == L'{' && text.back() == L'}'; }

std::string LowerGuids(const std::string& value) {
  static const std::regex re("\\{[0-9a-fA-F-]{36}\\}");
  std::string out = value;
  for (std::sregex_iterator it(value.begin(), value.end(), re), end; it != end; ++it)
    std::transform(out.begin() + it->position(), out.begin() + it->position() + it->length(),
                   out.begin() + it->position(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Opens the store: 0, or the cause of "could not be opened".
uint32_t Open(const std::wstring* storePath, Store* store) {
  std::string host = qx::machine::HostPath(qx::bcd::kSystemStore);
  std::string text;
  auto read = [&](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
  };
  store->system = true;
  if (storePath) {
    std::string given;
    if (uint32_t e = HostPath(*storePath, &given, true)) return e;
    struct stat st {};
    if (stat(given.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!read(given)) return ERROR_ACCESS_DENIED;
    // The firmware's store path holds only a marker naming the system store.
    if (text != qx::bcd::MarkerText()) {
      store->system = false;
      host = given;
    }
  }
  if (store->system && !read(host)) return ERROR_FILE_NOT_FOUND;
  store->host = host;
  store->doc = Json::parse(text, nullptr, false);
  if (store->doc.is_discarded() || !store->doc.is_object() || !store->doc.contains("objects") ||
      !store->doc["objects"].is_object())
    return kCorrupt;
  return 0;
}

bool Save(const Store& store) {
  std::string tmp = store.host + ".qxtmp." + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << store.doc.dump(2) << "\n";
    if (!out.flush()) {
      unlink(tmp.c_str());
      return false;
    }
  }
  return rename(tmp.c_str(), store.host.c_str()) == 0;
}

void PrintEntry(const Store& store, const std::string& id) {
  const Json& o = *store.Object(id);
  std::string type = o.value("type", "");
  std::wstring title = type == "bootmgr"  ? L"Windows Boot Manager"
                       : type == "device" ? L"Device options"
                                          : L"Windows Boot Loader";
  auto field = [](const std::string& name) {
    std::string padded = name;
    padded.resize(std::max<size_t>(24, name.size() + 1), ' ');
    return Wide(padded);
  };
  Line();
  Line(title);
  Line(std::wstring(title.size(), L'-'));
  Line(field("identifier") + Wide(store.Show(id)));
  const Json& elements = o["elements"];
  auto show = [&](const std::string& name) {
    const Json& v = elements[name];
    if (v.is_array()) {
      bool first = true;
      for (const auto& item : v) {
        Line((first ? field(name) : std::wstring(24, L' ')) + Wide(store.Show(item.get<std::string>())));
        first = false;
      }
    } else if (In(kIds, name)) {
      Line(field(name) + Wide(store.Show(v.get<std::string>())));
    } else {
      Line(field(name) + Wide(v.get<std::string>()));
    }
  };
  for (const char* name : kOrder)
    if (elements.contains(name)) show(name);
  for (auto it = elements.begin(); it != elements.end(); ++it)
    if (!In(kOrder, it.key())) show(it.key());
}

struct Args {
  std::vector<std::wstring> list;
  size_t at = 0;
  bool More() const { return at < list.size(); }
  const std::wstring& Peek() const { return list[at]; }
  std::wstring Next() { return list[at++]; }
};

std::optional<std::string> Boolean(const std::wstring& value) {
  std::wstring v = Lower(value);
  if (v == L"yes" || v == L"on" || v == L"1" || v == L"true") return "Yes";
  if (v == L"no" || v == L"off" || v == L"0" || v == L"false") return "No";
  return std::nullopt;
}

// The commands; each answers 0 or throws a Failure.
int Create(Store& store, Args& a) {
  std::wstring given, description, type;
  if (a.More() && IsId(a.Peek())) given = a.Next();
  while (a.More()) {
    std::wstring opt = Lower(a.Next());
    if (opt == L"/d" && a.More())
      description = a.Next();
    else if (opt == L"/application" && a.More() && Same(a.Peek(), L"osloader"))
      type = (a.Next(), L"osloader");
    else if (opt == L"/device")
      type = L"device";
    else
      throw Failure{L"", ERROR_INVALID_PARAMETER};
  }
  if (type.empty() || description.empty() || (!given.empty() && !IsGuidId(given)))
    throw Failure{L"", ERROR_INVALID_PARAMETER};
  std::string id = given.empty() ? qx::bcd::NewId() : Narrow(Lower(given));
  if (store.Object(id)) throw Failure{kCreate, ERROR_ALREADY_EXISTS};
  Json o = Json::object();
  o["type"] = Narrow(type);
  o["elements"] = {{"description", Narrow(description)}};
  store.doc["objects"][id] = o;
  if (!Save(store)) throw Failure{kCreate, ERROR_ACCESS_DENIED};
  Line(L"The entry " + Wide(id) + L" was successfully created.");
  return 0;
}

std::string Target(Store& store, Args& a) {
  std::wstring given = a.More() && IsId(a.Peek()) ? a.Next() : L"{current}";
  std::string id = store.Find(given);
  if (id.empty()) throw Failure{kReference, ERROR_FILE_NOT_FOUND};
  return id;
}

int Set(Store& store, Args& a) {
  std::string id = Target(store, a);
  if (!a.More()) throw Failure{L"", ERROR_INVALID_PARAMETER};
  std::string name = Narrow(Lower(a.Next()));
  if (!In(kOrder, name) || name == "bootsequence" || !a.More()) throw Failure{L"", ERROR_INVALID_PARAMETER};
  Json value;
  if (In(kLists, name)) {
    value = Json::array();
    while (a.More()) {
      std::string item = store.Find(a.Peek());
      if (item.empty() && name != "inherit") throw Failure{kReference, ERROR_FILE_NOT_FOUND};
      value.push_back(item.empty() ? Narrow(Lower(a.Peek())) : item);
      a.Next();
    }
  } else {
    std::wstring text = a.Next();
    if (a.More()) throw Failure{L"", ERROR_INVALID_PARAMETER};
    if (In(kBooleans, name)) {
      auto b = Boolean(text);
      if (!b) throw Failure{L"", ERROR_INVALID_PARAMETER};
      value = *b;
    } else if (In(kIds, name)) {
      std::string item = store.Find(text);
      if (item.empty()) throw Failure{kReference, ERROR_FILE_NOT_FOUND};
      value = item;
    } else if (name == "timeout") {
      if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        throw Failure{L"", ERROR_INVALID_PARAMETER};
      value = Narrow(text);
    } else {
      value = name == "device" || name == "osdevice" ? LowerGuids(Narrow(text)) : Narrow(text);
    }
  }
  store.Object(id)->at("elements")[name] = value;
  if (!Save(store)) throw Failure{kReference, ERROR_ACCESS_DENIED};
  return 0;
}

int DeleteValue(Store& store, Args& a) {
  std::string id = Target(store, a);
  if (!a.More()) throw Failure{L"", ERROR_INVALID_PARAMETER};
  std::string name = Narrow(Lower(a.Next()));
  if (a.More()) throw Failure{L"", ERROR_INVALID_PARAMETER};
  Json& elements = store.Object(id)->at("elements");
  if (!elements.contains(name)) throw Failure{kDeleteValue, ERROR_NOT_FOUND};
  elements.erase(name);
  if (!Save(store)) throw Failure{kReference, ERROR_ACCESS_DENIED};
  return 0;
}

int Delete(Store& store, Args& a) {
  if (!a.More() || !IsId(a.Peek())) throw Failure{L"", ERROR_INVALID_PARAMETER};
  std::wstring given = a.Next();
  bool force = false;
  while (a.More()) {
    std::wstring opt = Lower(a.Next());
    if (opt == L"/f")
      force = true;
    else if (opt != L"/cleanup")
      throw Failure{L"", ERROR_INVALID_PARAMETER};
  }
  std::string id = store.Find(given);
  if (id.empty()) throw Failure{kDelete, ERROR_FILE_NOT_FOUND};
  if (store.WellKnown(given, id) && !force) throw Failure{kDelete, ERROR_INVALID_PARAMETER};
  store.doc["objects"].erase(id);
  if (store.doc.value("current", "") == id) store.doc.erase("current");
  if (Json* m = store.Object(qx::bcd::kBootmgrId)) {
    Json& e = (*m)["elements"];
    for (const char* list : {"displayorder", "bootsequence", "toolsdisplayorder"}) {
      if (!e.contains(list)) continue;
      Json kept = Json::array();
      for (const auto& item : e[list])
        if (item != id) kept.push_back(item);
      if (kept.empty() && std::string(list) == "bootsequence")
        e.erase(list);
      else
        e[list] = kept;
    }
    if (e.contains("default") && e["default"] == id) e.erase("default");
  }
  if (!Save(store)) throw Failure{kDelete, ERROR_ACCESS_DENIED};
  return 0;
}

int Order(Store& store, Args& a, const char* list) {
  std::vector<std::string> ids;
  std::wstring mode;
  while (a.More()) {
    std::wstring t = a.Next();
    if (Same(t, L"/addfirst") || Same(t, L"/addlast") || Same(t, L"/remove")) {
      if (!mode.empty()) throw Failure{L"", ERROR_INVALID_PARAMETER};
      mode = Lower(t);
      continue;
    }
    if (!IsId(t)) throw Failure{L"", ERROR_INVALID_PARAMETER};
    std::string id = store.Find(t);
    if (id.empty()) throw Failure{kReference, ERROR_FILE_NOT_FOUND};
    ids.push_back(id);
  }
  if (ids.empty() || (!mode.empty() && ids.size() != 1)) throw Failure{L"", ERROR_INVALID_PARAMETER};
  Json* m = store.Object(qx::bcd::kBootmgrId);
  if (!m) throw Failure{kReference, ERROR_FILE_NOT_FOUND};
  Json& e = (*m)["elements"];
  Json current = e.contains(list) ? e[list] : Json::array();
  Json out = Json::array();
  if (mode.empty()) {
    for (const auto& id : ids) out.push_back(id);
  } else {
    if (mode == L"/addfirst") out.push_back(ids[0]);
    for (const auto& item : current)
      if (item != ids[0]) out.push_back(item);
    if (mode == L"/addlast") out.push_back(ids[0]);
  }
  if (out.empty())
    e.erase(list);
  else
    e[list] = out;
  if (!Save(store)) throw Failure{kReference, ERROR_ACCESS_DENIED};
  return 0;
}

int Enum(Store& store, Args& a) {
  std::wstring what = a.More() ? a.Next() : L"active";
  if (a.More() && Same(a.Peek(), L"/v")) a.Next();
  if (a.More()) throw Failure{L"", ERROR_INVALID_PARAMETER};
  std::vector<std::string> ids;
  const Json* m = store.Object(qx::bcd::kBootmgrId);
  if (Same(what, L"active")) {
    if (m) {
      ids.push_back(qx::bcd::kBootmgrId);
      if ((*m)["elements"].contains("displayorder"))
        for (const auto& item : (*m)["elements"]["displayorder"])
          if (store.Object(item.get<std::string>())) ids.push_back(item.get<std::string>());
    }
  } else if (Same(what, L"all")) {
    if (m) ids.push_back(qx::bcd::kBootmgrId);
    for (auto it = store.doc["objects"].begin(); it != store.doc["objects"].end(); ++it)
      if (it.key() != qx::bcd::kBootmgrId) ids.push_back(it.key());
  } else if (IsId(what)) {
    std::string id = store.Find(what);
    if (id.empty()) throw Failure{kReference, ERROR_FILE_NOT_FOUND};
    ids.push_back(id);
  } else {
    throw Failure{L"", ERROR_INVALID_PARAMETER};
  }
  for (const auto& id : ids) PrintEntry(store, id);
  return 0;
}

int Manager(Store& store, Args& a, const char* name) {
  if (!a.More()) throw Failure{L"", ERROR_INVALID_PARAMETER};
  std::wstring v = a.Next();
  if (a.More()) throw Failure{L"", ERROR_INVALID_PARAMETER};
  Json* m = store.Object(qx::bcd::kBootmgrId);
  if (!m) throw Failure{kReference, ERROR_FILE_NOT_FOUND};
  if (std::string(name) == "default") {
    std::string id = IsId(v) ? store.Find(v) : "";
    if (!IsId(v)) throw Failure{L"", ERROR_INVALID_PARAMETER};
    if (id.empty()) throw Failure{kReference, ERROR_FILE_NOT_FOUND};
    (*m)["elements"]["default"] = id;
  } else {
    if (v.empty() || v.find_first_not_of(L"0123456789") != std::wstring::npos)
      throw Failure{L"", ERROR_INVALID_PARAMETER};
    (*m)["elements"]["timeout"] = Narrow(v);
  }
  if (!Save(store)) throw Failure{kReference, ERROR_ACCESS_DENIED};
  return 0;
}

}  // namespace

int Bcdedit(const Tool& tool) {
  Args a{tool.args};
  std::optional<std::wstring> storePath;
  if (a.More() && Same(a.Peek(), L"/store")) {
    a.Next();
    if (!a.More()) {
      Line(L"The parameter is incorrect.");
      return 1;
    }
    storePath = a.Next();
  }
  std::wstring command = a.More() ? Lower(a.Next()) : L"/enum";
  if (!Elevated()) {
    Line(L"The boot configuration data store could not be opened.");
    Line(SystemText(ERROR_ACCESS_DENIED));
    return 1;
  }
  MachineLock lock("bcd.lock");
  Store store;
  if (uint32_t e = Open(storePath ? &*storePath : nullptr, &store)) {
    Line(L"The boot configuration data store could not be opened.");
    Line(SystemText(e));
    return 1;
  }
  try {
    if (command == L"/enum") return Enum(store, a);
    int rc;
    if (command == L"/create")
      return Create(store, a);
    else if (command == L"/set")
      rc = Set(store, a);
    else if (command == L"/deletevalue")
      rc = DeleteValue(store, a);
    else if (command == L"/delete")
      rc = Delete(store, a);
    else if (command == L"/bootsequence")
      rc = Order(store, a, "bootsequence");
    else if (command == L"/displayorder")
      rc = Order(store, a, "displayorder");
    else if (command == L"/default")
      rc = Manager(store, a, "default");
    else if (command == L"/timeout")
      rc = Manager(store, a, "timeout");
    else
      throw Failure{L"", ERROR_INVALID_PARAMETER};
    Line(L"The operation completed successfully.");
    return rc;
  } catch (const Failure& f) {
    if (f.what.empty()) {
      Line(L"The parameter is incorrect.");
    } else {
      Line(L"An error occurred while attempting to " + f.what + L".");
      Line(SystemText(f.code));
    }
    return 1;
  }
}

}  // namespace qxtools
