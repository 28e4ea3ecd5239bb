// A minidump of the faulting thread, written with async-signal-safe calls only (no allocation, no
// locks beyond the loader's module walk): header, stream directory, system and misc info, the
// thread with its context and stack, the exception, the memory list and the modules with their
// build ids. The layout is the documented one, for a Linux process on AMD64.
#pragma once
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

namespace dump {

struct Fault {
  int signal = 0;
  int code = 0;
  uint64_t address = 0;
  int thread = 0;  // the faulting thread's id
};

// Writes the dump to fd. Reduced: no memory list and only rip, rsp and rbp of the context (what
// leaves the machine). False when a write fails.
bool Write(int fd, const Fault& fault, const ucontext_t& context, bool reduced);

}  // namespace dump
