// The program's resource bundle: the files of its resource index, embedded by tools/resgen.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::resources {

struct Resource {
  std::wstring type, name;  // as written in the index
  const uint8_t* data;
  size_t size;
};

// Every resource in index order; empty when the program carries no bundle.
const std::vector<Resource>& All();
// By type and name in any case; a name or type "#200" also matches the id form.
const Resource* Find(std::wstring_view type, std::wstring_view name);
// A resource-name argument: "#N" for MAKEINTRESOURCEW(N), the text otherwise.
std::wstring NameOf(LPCWSTR nameOrId);

}  // namespace qx::resources
