// Input method contexts: the product places the composition and candidate windows of a host.
// Implemented in imm32.
#pragma once
#include "windef.h"

DECLARE_HANDLE(HIMC);

#define CFS_DEFAULT 0x0000
#define CFS_RECT 0x0001
#define CFS_POINT 0x0002
#define CFS_FORCE_POSITION 0x0020
#define CFS_CANDIDATEPOS 0x0040
#define CFS_EXCLUDE 0x0080

typedef struct tagCOMPOSITIONFORM {
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
} COMPOSITIONFORM, *PCOMPOSITIONFORM, *LPCOMPOSITIONFORM;

typedef struct tagCANDIDATEFORM {
  DWORD dwIndex;
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
} CANDIDATEFORM, *PCANDIDATEFORM, *LPCANDIDATEFORM;

#define GCS_COMPSTR 0x0008
#define GCS_CURSORPOS 0x0080
#define GCS_RESULTSTR 0x0800
#define IMM_ERROR_NODATA (-1)
#define IMM_ERROR_GENERAL (-2)
#define NI_COMPOSITIONSTR 0x0015
#define CPS_COMPLETE 0x0001
#define CPS_CANCEL 0x0004

// Linux: the window's own context (one per window, made on first use); null with 1400 for a bad window.
HIMC ImmGetContext(HWND hWnd);
// Linux: TRUE when the context is the window's; recorded.
BOOL ImmReleaseContext(HWND hWnd, HIMC hIMC);
// Linux: recorded as one JSON line in the machine's out/imm.jsonl; on an X display the point is the
// input method's spot (XNSpotLocation).
BOOL ImmSetCompositionWindow(HIMC hIMC, LPCOMPOSITIONFORM lpCompForm);
// Linux: recorded as one JSON line in the machine's out/imm.jsonl (index 0 to 3); on an X display the
// point is the input method's spot.
BOOL ImmSetCandidateWindow(HIMC hIMC, LPCANDIDATEFORM lpCandidate);
// Linux: the context's composition (GCS_COMPSTR) or result (GCS_RESULTSTR) as an input method
// left it (the test driver's Compose); answers its size in bytes, copies it when lpBuf is given and
// dwBufLen holds it (no terminator). Another index or an unknown context: IMM_ERROR_GENERAL.
LONG ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen);
// Linux: NI_COMPOSITIONSTR with CPS_CANCEL drops the composition, with CPS_COMPLETE makes it the
// result (WM_IME_COMPOSITION GCS_RESULTSTR); an open composition then ends (WM_IME_ENDCOMPOSITION,
// posted). Recorded in out/imm.jsonl. Other actions: FALSE.
BOOL ImmNotifyIME(HIMC hIMC, DWORD dwAction, DWORD dwIndex, DWORD dwValue);
