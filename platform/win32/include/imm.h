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
