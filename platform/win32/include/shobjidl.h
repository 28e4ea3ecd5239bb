// Shell objects: shell links, shell items and the taskbar list.
// Implemented in shell32.
#pragma once
#include "minwinbase.h"
#include "objidl.h"
#include "propsys.h"
#include "shtypes.h"

#define INFOTIPSIZE 1024
#define SLGP_SHORTPATH 0x1
#define SLGP_UNCPRIORITY 0x2
#define SLGP_RAWPATH 0x4

struct IShellLinkW : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* ppidl) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE pidl) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR pszName, int cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR pszName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR pszDir, int cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR pszDir) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR pszArgs, int cch) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR pszArgs) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHotkey(WORD* pwHotkey) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHotkey(WORD wHotkey) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetShowCmd(int* piShowCmd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetShowCmd(int iShowCmd) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR pszPathRel, DWORD dwReserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resolve(HWND hwnd, DWORD fFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR pszFile) = 0;
};

typedef enum _SIGDN {
  SIGDN_NORMALDISPLAY = 0,
  SIGDN_DESKTOPABSOLUTEPARSING = (int)0x80028000,
  SIGDN_FILESYSPATH = (int)0x80058000,
} SIGDN;
typedef DWORD SFGAOF;
typedef DWORD SICHINTF;
typedef int GETPROPERTYSTOREFLAGS;
struct IBindCtx;
struct IPropertyStore;

struct IShellItem : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(IShellItem** ppsi) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(IShellItem* psi, SICHINTF hint, int* piOrder) = 0;
};

struct IShellItem2 : IShellItem {
  virtual HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS flags, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyStoreWithCreateObject(GETPROPERTYSTOREFLAGS flags,
                                                                     IUnknown* punkCreateObject, REFIID riid,
                                                                     void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyStoreForKeys(const PROPERTYKEY* rgKeys, UINT cKeys,
                                                            GETPROPERTYSTOREFLAGS flags, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY keyType, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE Update(IBindCtx* pbc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(REFPROPERTYKEY key, PROPVARIANT* ppropvar) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCLSID(REFPROPERTYKEY key, CLSID* pclsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFileTime(REFPROPERTYKEY key, FILETIME* pft) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInt32(REFPROPERTYKEY key, int* pi) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetString(REFPROPERTYKEY key, LPWSTR* ppsz) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUInt32(REFPROPERTYKEY key, ULONG* pui) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUInt64(REFPROPERTYKEY key, ULONGLONG* pull) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBool(REFPROPERTYKEY key, BOOL* pf) = 0;
};

struct ITaskbarList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE HrInit() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddTab(HWND hwnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteTab(HWND hwnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE ActivateTab(HWND hwnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND hwnd) = 0;
};

inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
inline constexpr IID IID_IShellItem2 = {0x7E9FB0D3, 0x919F, 0x4307, {0xAB, 0x2E, 0x9B, 0x18, 0x60, 0x31, 0x0C, 0x93}};
inline constexpr CLSID CLSID_TaskbarList = {
    0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
inline constexpr IID IID_ITaskbarList = {0x56FDF342, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};

// Linux: the shell link (IShellLinkW, IPersistFile): Save writes a shell link file through the
// file layer, with the target's volume facts from GetDriveTypeW and GetVolumeInformationW.
// The taskbar list (ITaskbarList): each call is one JSON line in the machine's out/taskbar.jsonl.

// Linux: an item for an existing file, folder or drive root of the machine (IShellItem,
// IShellItem2); the file layer's error as an HRESULT for a missing one. Of the properties only
// the BitLocker protection of a drive root answers: VT_I4 1 for drives.<L>.bitlocker, 2
// without, VT_EMPTY for a locked drive and any other item.
HRESULT SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx* pbc, REFIID riid, void** ppv);
