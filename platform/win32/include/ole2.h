// Drag and drop registration of windows.
// Implemented in ole32.
#pragma once
#include "objbase.h"

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4

#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100L)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101L)
#define DRAGDROP_E_INVALIDHWND ((HRESULT)0x80040102L)

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

struct IDataObject;

struct IDropTarget : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                              DWORD* pdwEffect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
  virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
};
typedef IDropTarget* LPDROPTARGET;

// Linux: CoInitializeEx with COINIT_APARTMENTTHREADED (S_OK, S_FALSE when the thread already has
// its apartment, RPC_E_CHANGED_MODE in a multithreaded one); pvReserved must be null (E_INVALIDARG).
HRESULT OleInitialize(LPVOID pvReserved);
// Linux: CoUninitialize for a successful OleInitialize.
void OleUninitialize();

// Linux: nothing is ever dropped on the headless screen; records {call, hwnd, result} in the
// machine's out/dragdrop.jsonl and keeps a reference; a "RegisterDragDrop" fault rule fails it.
HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget);
// Linux: drops the registration and its reference; records the call as RegisterDragDrop does.
HRESULT RevokeDragDrop(HWND hwnd);
