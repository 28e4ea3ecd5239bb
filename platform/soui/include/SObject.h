// The toolkit's objects: class names with an is-a chain, object types, attributes from XML.
// UI thread only.
#pragma once
#include <windows.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "SObjRef.h"
#include "SRender-i.h"

namespace SOUI {

using SStringW = std::wstring;

enum SObjectType { Undef = 0, Window, Skin, Layout, LayoutParam, UserType = 100 };

// Logs through the spdlog logger "soui" when the program made one, else to the debugger output.
void SLogW(int level, const wchar_t* format, ...);
enum { SLOG_TRACE = 0, SLOG_INFO = 2, SLOG_WARN = 3, SLOG_ERROR = 4 };

// XML text (UTF-8, as pugixml holds it) and back.
SStringW XmlW(const char* utf8);
std::string XmlU(const SStringW& text);

// Aborts when called off the thread that made the application object.
void SAssertUiThread();

// Attribute texts as every toolkit object reads them.
namespace SAttr {
// Names compare without regard to case (ASCII).
bool NameIs(const SStringW& name, const wchar_t* expected);
// StrToIntExW with STIF_SUPPORT_HEX; not a number gives 0.
int Int(const SStringW& value);
// False only for "0" and "false" (any case).
bool Bool(const SStringW& value);
float Float(const SStringW& value);
// "#RRGGBB" (opaque), "#RRGGBBAA" or "@color/NAME"; false for anything else.
bool Color(const SStringW& value, COLORREF* out);
// "@string/NAME" from the UI definition's strings; other texts as they stand.
SStringW String(const SStringW& value);
// Comma-separated integers (layout sizes in pixels are not meant here).
std::vector<int> Ints(const SStringW& value);
// 1, 2 or 4 values: all four, (x,y) or (l,t,r,b); false for other counts.
bool Rect(const SStringW& value, RECT* out);
// 1 or 2 values: (v,v) or (x,y); false for other counts.
bool Point(const SStringW& value, POINT* out);
SStringW Trim(const SStringW& s);
std::vector<SStringW> Split(const SStringW& s, wchar_t sep);
}  // namespace SAttr

class SObject {
 public:
  SObject() = default;
  virtual ~SObject() = default;
  SObject(const SObject&) = delete;
  SObject& operator=(const SObject&) = delete;

  static LPCWSTR GetClassName() { return L"object"; }
  static int GetClassType() { return Undef; }
  virtual LPCWSTR GetObjectClass() const { return GetClassName(); }
  virtual int GetObjectType() const { return Undef; }
  // True for this class's XML name and every base's.
  virtual BOOL IsClass(LPCWSTR lpszName) const { return wcscmp(lpszName, GetClassName()) == 0; }

  // S_OK accepted (repaint), S_FALSE accepted without repaint, a failure rejected (old value kept).
  virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading);
  // Every attribute of the node in order, then OnInitFinished.
  virtual BOOL InitFromXml(pugi::xml_node xmlNode);
  virtual void OnInitFinished(pugi::xml_node) {}

  virtual int GetID() const { return 0; }
  virtual LPCWSTR GetName() const { return L""; }

 protected:
  // Runs after an attribute was handled, with its result; may change it.
  virtual HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading, HRESULT hr);
  // Attributes no class handled.
  virtual HRESULT DefAttributeProc(const SStringW& name, const SStringW& value, BOOL bLoading);
  HRESULT AfterAttribute(const SStringW& name, const SStringW& value, BOOL bLoading, HRESULT hr) {
    return OnAttribute(name, value, bLoading, hr);
  }
};

template <class T>
T* sobj_cast(SObject* obj) {
  if (obj && obj->IsClass(T::GetClassName())) return static_cast<T*>(obj);
  return nullptr;
}
template <class T>
const T* sobj_cast(const SObject* obj) {
  if (obj && obj->IsClass(T::GetClassName())) return static_cast<const T*>(obj);
  return nullptr;
}

}  // namespace SOUI

// In a class: its XML name, its base for the is-a chain and its object type (0: the base's).
#define SOUI_CLASS_NAME_EX(theclass, baseclass, classname, clsType)                            \
 public:                                                                                       \
  typedef baseclass __baseCls;                                                                 \
  static LPCWSTR GetClassName() { return classname; }                                          \
  static int GetClassType() { return (clsType) != 0 ? (clsType) : baseclass::GetClassType(); } \
  LPCWSTR GetObjectClass() const override { return classname; }                                \
  int GetObjectType() const override { return GetClassType(); }                                \
  BOOL IsClass(LPCWSTR lpszName) const override {                                              \
    return wcscmp(lpszName, classname) == 0 || baseclass::IsClass(lpszName);                   \
  }
#define SOUI_CLASS_NAME(theclass, baseclass, classname) SOUI_CLASS_NAME_EX(theclass, baseclass, classname, 0)

// Attribute maps: the first entry whose name matches (any case) handles the attribute; the rest
// goes to the base class.
#define SOUI_ATTRS_BEGIN()                                                                                            \
 public:                                                                                                              \
  HRESULT SetAttribute(const SOUI::SStringW& strAttribName, const SOUI::SStringW& strValue, BOOL bLoading) override { \
    HRESULT hRet = E_FAIL;                                                                                            \
    (void)hRet;
#define SOUI_ATTRS_END()                                             \
  return __baseCls::SetAttribute(strAttribName, strValue, bLoading); \
  }
// Ends a map whose other names go to a member function of the same form, not to the base.
#define SOUI_ATTRS_END_WITH(fn)                 \
  return fn(strAttribName, strValue, bLoading); \
  }
#define ATTR_ENTRY_(name, stmt, result)                                 \
  if (SOUI::SAttr::NameIs(strAttribName, name)) {                       \
    stmt;                                                               \
    return AfterAttribute(strAttribName, strValue, bLoading, (result)); \
  }
#define ATTR_INT(name, var, allowRepaint) \
  ATTR_ENTRY_(name, var = SOUI::SAttr::Int(strValue), (allowRepaint) ? S_OK : S_FALSE)
#define ATTR_BOOL(name, var, allowRepaint) \
  ATTR_ENTRY_(name, var = SOUI::SAttr::Bool(strValue), (allowRepaint) ? S_OK : S_FALSE)
#define ATTR_FLOAT(name, var, allowRepaint) \
  ATTR_ENTRY_(name, var = SOUI::SAttr::Float(strValue), (allowRepaint) ? S_OK : S_FALSE)
#define ATTR_STRINGW(name, var, allowRepaint) \
  ATTR_ENTRY_(name, var = SOUI::SAttr::String(strValue), (allowRepaint) ? S_OK : S_FALSE)
#define ATTR_COLOR(name, var, allowRepaint)                                                    \
  if (SOUI::SAttr::NameIs(strAttribName, name)) {                                              \
    COLORREF cr_;                                                                              \
    if (!SOUI::SAttr::Color(strValue, &cr_)) return E_INVALIDARG;                              \
    var = cr_;                                                                                 \
    return AfterAttribute(strAttribName, strValue, bLoading, (allowRepaint) ? S_OK : S_FALSE); \
  }
// The value as written, never looked up in the string table: names and keys.
#define ATTR_RAW_STRINGW(name, var, allowRepaint) ATTR_ENTRY_(name, var = strValue, (allowRepaint) ? S_OK : S_FALSE)
// A length with its unit (SLayout.h).
#define ATTR_LAYOUTSIZE(name, var, allowRepaint) \
  ATTR_ENTRY_(name, var = SOUI::SLayoutSize::Parse(strValue), (allowRepaint) ? S_OK : S_FALSE)
#define ATTR_RECT(name, var, allowRepaint)                                                     \
  if (SOUI::SAttr::NameIs(strAttribName, name)) {                                              \
    if (!SOUI::SAttr::Rect(strValue, &var)) return E_INVALIDARG;                               \
    return AfterAttribute(strAttribName, strValue, bLoading, (allowRepaint) ? S_OK : S_FALSE); \
  }
// A name another object reads from the same element: accepted here, without effect.
#define ATTR_READ_ELSEWHERE(name) ATTR_ENTRY_(name, (void)0, S_FALSE)
// A member function HRESULT fn(const SStringW& value, BOOL bLoading) handles it.
#define ATTR_CUSTOM(name, fn)                                      \
  if (SOUI::SAttr::NameIs(strAttribName, name)) {                  \
    HRESULT hr_ = fn(strValue, bLoading);                          \
    if (FAILED(hr_)) return hr_;                                   \
    return AfterAttribute(strAttribName, strValue, bLoading, hr_); \
  }
