// Token objects shared by advapi32, userenv and user32: a token is its kind and its enabled
// privileges.
#pragma once
#include <windows.h>

#include <memory>
#include <mutex>
#include <set>

#include "qx/handles.h"
#include "qx/process.h"

namespace qx::tokens {

// Enabled privileges by LUID low part; the process token's set is one per process.
using Privileges = qx::process::Privileges;

class Token : public qx::handles::Object {
 public:
  Token(qx::process::TokenKind type, DWORD access, std::shared_ptr<Privileges> privileges)
      : type_(type), access_(access), privileges_(std::move(privileges)) {}
  qx::process::TokenKind Type() const { return type_; }
  bool Allows(DWORD access) const { return (access_ & access) == access; }
  Privileges& Enabled() const { return *privileges_; }

 private:
  const qx::process::TokenKind type_;
  const DWORD access_;
  const std::shared_ptr<Privileges> privileges_;
};

// A handle on a new token of that kind with the privileges it enables by default.
HANDLE NewToken(qx::process::TokenKind type, DWORD access);
// Whether the process token has the named privilege enabled.
bool ProcessPrivilegeEnabled(const wchar_t* name);

}  // namespace qx::tokens
