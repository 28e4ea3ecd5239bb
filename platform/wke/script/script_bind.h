// Native functions bound by name for every view of the process: a global function, or a global
// property read or written through natives. Binding a name again replaces its native in every
// heap, running pages included; a heap picks new names up when native code next enters it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "script_heap.h"

namespace qx::wke::script {

using Native = std::function<Value(ExecState* es)>;

enum class BindKind { Function, Getter, Setter };

// False for an empty name or native.
bool Bind(BindKind kind, const std::string& name, Native native, unsigned argc);

// Changes with every Bind; a heap compares it before installing names.
uint64_t BindingGeneration();
std::vector<std::string> BindingNames();
// Makes name a global of the heap on ctx (protected; answers false when the heap is out of room).
bool InstallBinding(duk_context* ctx, const std::string& name);

}  // namespace qx::wke::script
