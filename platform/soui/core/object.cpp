// Objects, attribute texts, the toolkit's log, events.
#include <windows.h>
#include <shlwapi.h>

#include <spdlog/spdlog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <thread>

#include "SApp.h"
#include "qx/utf8.h"
#include "qx/soui.h"

namespace SOUI {

namespace {

std::thread::id g_uiThread;
bool g_uiThreadSet = false;

}  // namespace

namespace internal {

void SetUiThread() {
  g_uiThread = std::this_thread::get_id();
  g_uiThreadSet = true;
}

std::function<void(EventArgs*)>& EventObserver() {
  static std::function<void(EventArgs*)> observer;
  return observer;
}

}  // namespace internal

SStringW XmlW(const char* utf8) { return utf8 ? qx::utf8::Decode(utf8) : SStringW(); }
std::string XmlU(const SStringW& text) { return qx::utf8::Encode(text); }

void SAssertUiThread() {
  if (g_uiThreadSet && std::this_thread::get_id() != g_uiThread) {
    std::fputs("soui: toolkit called off the UI thread\n", stderr);
    std::abort();
  }
}

void SLogW(int level, const wchar_t* format, ...) {
  wchar_t buf[1024];
  va_list args;
  va_start(args, format);
  std::vswprintf(buf, sizeof(buf) / sizeof(buf[0]), format, args);
  va_end(args);
  std::shared_ptr<spdlog::logger> logger = spdlog::get("soui");
  if (logger) {
    logger->log(static_cast<spdlog::level::level_enum>(level), "{}", qx::utf8::Encode(buf));
    return;
  }
  OutputDebugStringW((std::wstring(L"soui: ") + buf + L"\n").c_str());
}

namespace SAttr {

bool NameIs(const SStringW& name, const wchar_t* expected) {
  size_t n = wcslen(expected);
  if (name.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(name[i]) != std::towlower(expected[i])) return false;
  return true;
}

int Int(const SStringW& value) {
  int v = 0;
  if (!StrToIntExW(value.c_str(), STIF_SUPPORT_HEX, &v)) return 0;
  return v;
}

bool Bool(const SStringW& value) { return !(value == L"0" || NameIs(value, L"false")); }

float Float(const SStringW& value) { return static_cast<float>(std::wcstod(value.c_str(), nullptr)); }

bool Color(const SStringW& value, COLORREF* out) {
  if (value.rfind(L"@color/", 0) == 0) return SUiDef::getSingleton().GetColor(value.substr(7), out);
  if (value.size() != 7 && value.size() != 9) return false;
  if (value[0] != L'#') return false;
  unsigned int v[4] = {0, 0, 0, 0xFF};
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    unsigned int b = 0;
    for (size_t k = 1; k <= 2; ++k) {
      wchar_t c = value[i + k];
      if (!std::iswxdigit(static_cast<wint_t>(c))) return false;
      b = b * 16 + (std::iswdigit(static_cast<wint_t>(c)) ? c - L'0' : std::towlower(c) - L'a' + 10);
    }
    v[i / 2] = b;
  }
  *out = RGBA(v[0], v[1], v[2], v[3]);
  return true;
}

SStringW String(const SStringW& value) {
  SStringW out;
  if (value.rfind(L"@string/", 0) == 0 && SUiDef::getSingleton().GetString(value.substr(8), &out)) return out;
  return value;
}

SStringW Trim(const SStringW& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(static_cast<wint_t>(s[b]))) ++b;
  while (e > b && std::iswspace(static_cast<wint_t>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::vector<SStringW> Split(const SStringW& s, wchar_t sep) {
  std::vector<SStringW> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(Trim(s.substr(start, at == SStringW::npos ? SStringW::npos : at - start)));
    if (at == SStringW::npos) break;
    start = at + 1;
  }
  return parts;
}

std::vector<int> Ints(const SStringW& value) {
  std::vector<int> v;
  for (const SStringW& part : Split(value, L',')) v.push_back(Int(part));
  return v;
}

bool Rect(const SStringW& value, RECT* out) {
  std::vector<int> v = Ints(value);
  if (v.size() == 1)
    *out = RECT{v[0], v[0], v[0], v[0]};
  else if (v.size() == 2)
    *out = RECT{v[0], v[1], v[0], v[1]};
  else if (v.size() == 4)
    *out = RECT{v[0], v[1], v[2], v[3]};
  else
    return false;
  return true;
}

bool Point(const SStringW& value, POINT* out) {
  std::vector<int> v = Ints(value);
  if (v.size() != 1 && v.size() != 2) return false;
  *out = POINT{v[0], v.back()};
  return true;
}

}  // namespace SAttr

HRESULT SObject::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
  return DefAttributeProc(name, value, bLoading);
}

HRESULT SObject::DefAttributeProc(const SStringW&, const SStringW&, BOOL) { return E_FAIL; }

HRESULT SObject::OnAttribute(const SStringW&, const SStringW&, BOOL, HRESULT hr) { return hr; }

BOOL SObject::InitFromXml(pugi::xml_node xmlNode) {
  for (pugi::xml_attribute a : xmlNode.attributes()) SetAttribute(XmlW(a.name()), XmlW(a.value()), TRUE);
  OnInitFinished(xmlNode);
  return TRUE;
}

// ---- events

EventArgs::EventArgs(SObject* pSender)
    : sender(pSender), idFrom(pSender ? pSender->GetID() : 0), nameFrom(pSender ? pSender->GetName() : L"") {}

void SEventSet::addEvent(int id, LPCWSTR name) {
  Event& e = events_[id];
  e.name = name ? name : L"";
}

void SEventSet::removeEvent(int id) { events_.erase(id); }

bool SEventSet::isEventPresent(int id) const { return events_.count(id) != 0; }

int SEventSet::idOfName(LPCWSTR name) const {
  for (const auto& [id, e] : events_)
    if (name && e.name == name) return id;
  return -1;
}

bool SEventSet::subscribeEvent(int id, const ISlotFunctor& slot) {
  auto it = events_.find(id);
  if (it == events_.end()) return false;
  for (const auto& s : it->second.slots)
    if (s->Equal(slot)) return true;
  it->second.slots.emplace_back(slot.Clone());
  return true;
}

bool SEventSet::subscribeEvent(LPCWSTR name, const ISlotFunctor& slot) {
  int id = idOfName(name);
  return id >= 0 && subscribeEvent(id, slot);
}

bool SEventSet::unsubscribeEvent(int id, const ISlotFunctor& slot) {
  auto it = events_.find(id);
  if (it == events_.end()) return false;
  auto& slots = it->second.slots;
  for (auto s = slots.begin(); s != slots.end(); ++s)
    if ((*s)->Equal(slot)) {
      slots.erase(s);
      return true;
    }
  return false;
}

void SEventSet::FireEvent(EventArgs& args) {
  if (muted_) return;
  auto it = events_.find(args.GetID());
  if (it == events_.end()) return;
  // A slot may subscribe others while it runs: walk by index over a stable count.
  size_t n = it->second.slots.size();
  for (size_t i = 0; i < n && i < it->second.slots.size(); ++i) {
    if ((*it->second.slots[i])(&args)) {
      ++args.handled;
      break;
    }
  }
}

}  // namespace SOUI
