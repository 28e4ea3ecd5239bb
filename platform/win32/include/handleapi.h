// Kernel object handles.
#pragma once
#include "minwindef.h"

// Linux: drops the layer's handle-table entry; the object lives while other references hold it.
BOOL CloseHandle(HANDLE hObject);
