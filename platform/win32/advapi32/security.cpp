// SIDs, ACLs and descriptors in their Windows layouts; a file's DACL is kept as SDDL text beside it.
#include <aclapi.h>
#include <sys/xattr.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileobject.h"
#include "filesecurity.h"
#include "qx/faults.h"
#include "qx/files.h"
#include "qx/fixme.h"
#include "textout.h"

namespace {

using qx::text::Fail;

struct Ace {
  BYTE type = ACCESS_ALLOWED_ACE_TYPE;
  BYTE flags = 0;
  ACCESS_MASK mask = 0;
  std::vector<BYTE> sid;
};

size_t SidLength(const void* sid) { return 8 + 4 * static_cast<const BYTE*>(sid)[1]; }

std::vector<BYTE> SidBytes(const void* sid) {
  auto* p = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(p, p + SidLength(sid));
}

// The entries of an ACL; false when it is not a well-formed one.
bool ParseAcl(const ACL* acl, std::vector<Ace>* out) {
  if (!acl) return true;
  if (acl->AclSize < sizeof(ACL)) return false;
  auto* base = reinterpret_cast<const BYTE*>(acl);
  size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (at + sizeof(ACCESS_ALLOWED_ACE) > acl->AclSize) return false;
    auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(base + at);
    if (ace->Header.AceSize < 8 + 8 || at + ace->Header.AceSize > acl->AclSize) return false;
    out->push_back(Ace{ace->Header.AceType, ace->Header.AceFlags, ace->Mask, SidBytes(&ace->SidStart)});
    at += ace->Header.AceSize;
  }
  return true;
}

// Denying entries first, as Windows orders them.
PACL BuildAcl(const std::vector<Ace>& aces) {
  size_t size = sizeof(ACL);
  for (const Ace& a : aces) size += 8 + a.sid.size();
  auto* acl = static_cast<ACL*>(LocalAlloc(LPTR, size));
  if (!acl) return nullptr;
  *acl = ACL{ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(aces.size()), 0};
  BYTE* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
  for (BYTE type : {BYTE{ACCESS_DENIED_ACE_TYPE}, BYTE{ACCESS_ALLOWED_ACE_TYPE}})
    for (const Ace& a : aces) {
      if (a.type != type) continue;
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(at);
      ace->Header = ACE_HEADER{a.type, a.flags, static_cast<WORD>(8 + a.sid.size())};
      ace->Mask = a.mask;
      memcpy(&ace->SidStart, a.sid.data(), a.sid.size());
      at += ace->Header.AceSize;
    }
  return acl;
}

std::string SidText(const std::vector<BYTE>& sid) {
  uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
  std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
  for (BYTE i = 0; i < sid[1]; ++i) {
    DWORD sub;
    memcpy(&sub, sid.data() + 8 + 4 * i, 4);
    text += "-" + std::to_string(sub);
  }
  static const std::pair<const char*, const char*> kAliases[] = {
      {"S-1-5-32-544", "BA"}, {"S-1-5-32-545", "BU"}, {"S-1-5-18", "SY"}, {"S-1-1-0", "WD"}, {"S-1-5-11", "AU"}};
  for (const auto& [full, alias] : kAliases)
    if (text == full) return alias;
  return text;
}

std::string AceFlagsText(BYTE flags) {
  static const std::pair<BYTE, const char*> kFlags[] = {{OBJECT_INHERIT_ACE, "OI"},
                                                        {CONTAINER_INHERIT_ACE, "CI"},
                                                        {NO_PROPAGATE_INHERIT_ACE, "NP"},
                                                        {INHERIT_ONLY_ACE, "IO"},
                                                        {INHERITED_ACE, "ID"}};
  std::string text;
  for (const auto& [bit, name] : kFlags)
    if (flags & bit) text += name;
  return text;
}

std::string Sddl(const std::vector<Ace>& aces) {
  std::string text = "D:";
  for (const Ace& a : aces) {
    char mask[16];
    snprintf(mask, sizeof mask, "0x%08x", a.mask);
    text += std::string("(") + (a.type == ACCESS_DENIED_ACE_TYPE ? "D" : "A") + ";" + AceFlagsText(a.flags) + ";" +
            mask + ";;;" + SidText(a.sid) + ")";
  }
  return text;
}

void RemoveTrustee(std::vector<Ace>* aces, const std::vector<BYTE>& sid) {
  std::erase_if(*aces, [&](const Ace& a) { return a.sid == sid; });
}

DWORD ApplyEntry(const EXPLICIT_ACCESS_W& e, std::vector<Ace>* aces) {
  if (e.Trustee.TrusteeForm != TRUSTEE_IS_SID || !e.Trustee.ptstrName) {
    qx::Fixme("SetEntriesInAclW", "trustee form %d not taken", static_cast<int>(e.Trustee.TrusteeForm));
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<BYTE> sid = SidBytes(e.Trustee.ptstrName);
  Ace ace{ACCESS_ALLOWED_ACE_TYPE, static_cast<BYTE>(e.grfInheritance & 0x1F), e.grfAccessPermissions, sid};
  switch (e.grfAccessMode) {
    case NOT_USED_ACCESS:
      return 0;
    case SET_ACCESS:
      RemoveTrustee(aces, sid);
      aces->push_back(ace);
      return 0;
    case GRANT_ACCESS:
      aces->push_back(ace);
      return 0;
    case DENY_ACCESS:
      ace.type = ACCESS_DENIED_ACE_TYPE;
      aces->push_back(ace);
      return 0;
    case REVOKE_ACCESS:
      RemoveTrustee(aces, sid);
      return 0;
    default:
      qx::Fixme("SetEntriesInAclW", "access mode %d not taken", static_cast<int>(e.grfAccessMode));
      return ERROR_INVALID_PARAMETER;
  }
}

SECURITY_DESCRIPTOR* Descriptor(PSECURITY_DESCRIPTOR p) {
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(p);
  return sd && sd->Revision == SECURITY_DESCRIPTOR_REVISION ? sd : nullptr;
}

}  // namespace

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2, DWORD nSubAuthority3,
                              DWORD nSubAuthority4, DWORD nSubAuthority5, DWORD nSubAuthority6, DWORD nSubAuthority7,
                              PSID* pSid) {
  if (!pIdentifierAuthority || !pSid || nSubAuthorityCount > 8) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (auto e = qx::faults::Hit("AllocateAndInitializeSid")) return Fail(*e, FALSE);
  const DWORD subs[8] = {nSubAuthority0, nSubAuthority1, nSubAuthority2, nSubAuthority3,
                         nSubAuthority4, nSubAuthority5, nSubAuthority6, nSubAuthority7};
  auto* sid = static_cast<BYTE*>(calloc(1, 8 + 4 * size_t{nSubAuthorityCount}));
  if (!sid) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  sid[0] = SID_REVISION;
  sid[1] = nSubAuthorityCount;
  memcpy(sid + 2, pIdentifierAuthority->Value, 6);
  memcpy(sid + 8, subs, 4 * size_t{nSubAuthorityCount});
  *pSid = sid;
  return TRUE;
}

PVOID FreeSid(PSID pSid) {
  free(pSid);
  return nullptr;
}

DWORD GetLengthSid(PSID pSid) { return pSid ? 8 + 4 * DWORD{static_cast<const BYTE*>(pSid)[1]} : 0; }

BOOL EqualSid(PSID pSid1, PSID pSid2) {
  SetLastError(ERROR_SUCCESS);
  if (!pSid1 || !pSid2) return FALSE;
  DWORD n = GetLengthSid(pSid1);
  return n == GetLengthSid(pSid2) && memcmp(pSid1, pSid2, n) == 0;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (!pSecurityDescriptor) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  if (auto e = qx::faults::Hit("InitializeSecurityDescriptor")) return Fail(*e, FALSE);
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(pSecurityDescriptor);
  *sd = SECURITY_DESCRIPTOR{};
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                               BOOL bDaclDefaulted) {
  SECURITY_DESCRIPTOR* sd = Descriptor(pSecurityDescriptor);
  if (!sd) return Fail(ERROR_INVALID_SECURITY_DESCR, FALSE);
  if (auto e = qx::faults::Hit("SetSecurityDescriptorDacl")) return Fail(*e, FALSE);
  sd->Control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (bDaclPresent) sd->Control |= SE_DACL_PRESENT;
  if (bDaclPresent && bDaclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
  sd->Dacl = bDaclPresent ? pDacl : nullptr;
  return TRUE;
}

DWORD SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries, PACL OldAcl,
                       PACL* NewAcl) {
  if (!NewAcl || (cCountOfExplicitEntries && !pListOfExplicitEntries)) return ERROR_INVALID_PARAMETER;
  if (auto e = qx::faults::Hit("SetEntriesInAclW")) return *e;
  std::vector<Ace> aces;
  if (!ParseAcl(OldAcl, &aces)) return ERROR_INVALID_ACL;
  for (ULONG i = 0; i < cCountOfExplicitEntries; ++i)
    if (DWORD e = ApplyEntry(pListOfExplicitEntries[i], &aces)) return e;
  *NewAcl = BuildAcl(aces);
  return *NewAcl ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

BOOL SetFileSecurityW(LPCWSTR lpFileName, SECURITY_INFORMATION SecurityInformation,
                      PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  SECURITY_DESCRIPTOR* sd = Descriptor(pSecurityDescriptor);
  if (!lpFileName || !sd) return Fail(!lpFileName ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SECURITY_DESCR, FALSE);
  if (auto e = qx::faults::Hit("SetFileSecurityW")) return Fail(*e, FALSE);
  qx::files::Target t;
  if (uint32_t e = qx::files::Resolve(lpFileName, &t)) return Fail(e, FALSE);
  if (!t.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (SecurityInformation & ~DWORD{DACL_SECURITY_INFORMATION})
    qx::Fixme("SetFileSecurityW", "parts 0x%x ignored", SecurityInformation & ~DWORD{DACL_SECURITY_INFORMATION});
  if (!(SecurityInformation & DACL_SECURITY_INFORMATION)) return TRUE;
  // Only Administrators may change a file locked to them.
  if (uint32_t e = qx::filesecurity::CheckOpen(t.host)) return Fail(e, FALSE);
  if (uint32_t e = qx::files::OwnCopy(t, true)) return Fail(e, FALSE);
  if (!(sd->Control & SE_DACL_PRESENT) || !sd->Dacl) {
    if (removexattr(t.host.c_str(), qx::filesecurity::kAttribute) != 0 && errno != ENODATA)
      return Fail(qx::files::ErrorFromErrno(errno), FALSE);
    return TRUE;
  }
  std::vector<Ace> aces;
  if (!ParseAcl(sd->Dacl, &aces)) return Fail(ERROR_INVALID_ACL, FALSE);
  std::string text = Sddl(aces);
  if (setxattr(t.host.c_str(), qx::filesecurity::kAttribute, text.data(), text.size(), 0) != 0)
    return Fail(qx::files::ErrorFromErrno(errno), FALSE);
  return TRUE;
}
