// The selection's names for the account facade's catalogue records: one record set for the
// online flow, the USB maker and the catalogue matching.
#pragma once
#include "SrvProduct.h"

// The chosen system with its image (`mirror`).
using SelectedSystemImageInfo = SelectedSystemInfo;
// One system of the catalogue with its images (`data`).
using SystemInfo = SystemImageInfo;
// The running Windows (`match_key` is its identity text).
using LocalSystemProfile = SystemImageEntry;
