// Rich edit messages and their records; the toolkit's edits answer them.
// Types and constants only: no module implements anything here.
#pragma once
#include "winuser.h"

#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXSETSEL (WM_USER + 55)

// A selection's range in characters: cpMin -1 removes it, cpMax -1 goes to the end.
typedef struct _charrange {
  LONG cpMin;
  LONG cpMax;
} CHARRANGE;
