// Keyboard accelerators of toolkit hosts: a key with Ctrl, Alt and Shift, parsed from texts such
// as "ctrl+alt+shift+F5" or "esc", and the targets that hosts call when one is pressed.
#pragma once
#include <commctrl.h>

#include <utility>
#include <vector>

#include "SObject.h"

namespace SOUI {

class SAccelerator {
 public:
  SAccelerator() : m_wVK(0), m_wModifier(0) {}
  SAccelerator(UINT vKey, bool bCtrl, bool bAlt = false, bool bShift = false);
  // MAKELONG(key, HOTKEYF_* modifiers), as GetAcc gives it.
  explicit SAccelerator(DWORD dwAccel);

  WORD GetKey() const { return m_wVK; }
  WORD GetModifier() const { return m_wModifier; }
  DWORD GetAcc() const { return MAKELONG(m_wVK, m_wModifier); }
  bool operator==(const SAccelerator& o) const { return GetAcc() == o.GetAcc(); }

  // "ctrl", "alt" and "shift" joined by "+" with one key: a letter, a digit, f1-f12, esc, enter,
  // tab, space, del or an arrow (left, up, right, down), in any case; 0 when the text is not one.
  static DWORD TranslateAccelKey(LPCWSTR pszKeyName);

 private:
  WORD m_wVK;
  WORD m_wModifier;
};

// Called when its accelerator is pressed; true consumes the key.
struct IAcceleratorTarget {
  virtual ~IAcceleratorTarget() = default;
  virtual bool OnAcceleratorPressed(const SAccelerator& accelerator) = 0;
};

struct IAcceleratorMgr {
  virtual ~IAcceleratorMgr() = default;
  virtual void RegisterAccelerator(const SAccelerator& accelerator, IAcceleratorTarget* target) = 0;
  virtual void UnregisterAccelerator(const SAccelerator& accelerator, IAcceleratorTarget* target) = 0;
  virtual void UnregisterAccelerators(IAcceleratorTarget* target) = 0;
};

// A host's registrations, asked newest first.
class SAcceleratorMgr : public IAcceleratorMgr {
 public:
  void RegisterAccelerator(const SAccelerator& accelerator, IAcceleratorTarget* target) override;
  void UnregisterAccelerator(const SAccelerator& accelerator, IAcceleratorTarget* target) override;
  void UnregisterAccelerators(IAcceleratorTarget* target) override;
  // The targets of the accelerator, newest first, until one consumes it.
  bool ProcessAccelerator(const SAccelerator& accelerator);

 private:
  std::vector<std::pair<DWORD, IAcceleratorTarget*>> m_entries;  // oldest first
};

}  // namespace SOUI
