// Handles that stand for a Linux descriptor (pipes, files): what CreateProcessW hands a child
// as a standard handle.
#pragma once
#include "qx/handles.h"

namespace qx::io {

class Stream : public handles::Object {
 public:
  // The descriptor a child gets for this handle; -1 when there is none (yet).
  virtual int Fd() const = 0;
  // HANDLE_FLAG_INHERIT as SetHandleInformation left it (children get standard handles only).
  std::atomic<bool> inheritable{false};
};

}  // namespace qx::io
