// Firmware variables and device paths as the EFI tests write them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qx/efivars.h"
#include "qx/machine.h"

namespace efitest {

inline void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

inline std::string Number(uint16_t n) {
  std::string out;
  Put16(&out, n);
  return out;
}

// A hard-drive media node with the given signature and signature type (2 GUID, 1 MBR).
inline std::string HardDriveNode(const GUID& signature, uint8_t signatureType) {
  std::string node(42, '\0');
  node[0] = 4;
  node[1] = 1;
  node[2] = 42;
  node[4] = 1;  // partition number
  std::memcpy(&node[24], &signature, 16);
  node[40] = signatureType == 2 ? 2 : 1;
  node[41] = static_cast<char>(signatureType);
  return node;
}

inline std::string FileNode(const std::u16string& path) {
  std::string node = {4, 4};
  Put16(&node, static_cast<uint16_t>(4 + 2 * (path.size() + 1)));
  for (char16_t c : path) Put16(&node, static_cast<uint16_t>(c));
  Put16(&node, 0);
  return node;
}

inline std::string EndNode() { return std::string("\x7F\xFF\x04\x00", 4); }

inline void SetVariable(const std::string& name, const std::string& data, uint32_t attributes = 7) {
  std::string error;
  ASSERT_TRUE(qx::efivars::Write(qx::machine::Root(), name, qx::efivars::kGlobalGuid, attributes, data, &error))
      << error;
}

// BootCurrent = n and Boot<n> the option with these device paths.
inline void StartedFrom(uint16_t n, const std::string& devicePaths, const std::u16string& description = u"Test") {
  char name[16];
  std::snprintf(name, sizeof name, "Boot%04X", n);
  SetVariable(name, qx::efivars::LoadOption(description, devicePaths));
  SetVariable("BootCurrent", Number(n), 6);
}

inline bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace efitest
