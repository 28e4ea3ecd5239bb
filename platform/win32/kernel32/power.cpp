// The power status, from the machine's description.
#include <windows.h>

#include "qx/faults.h"
#include "qx/machine.h"
#include "textout.h"

using qx::text::Fail;

namespace {

BYTE BatteryFlag(const qx::machine::Power& p) {
  if (p.battery == "none") return BATTERY_FLAG_NO_BATTERY;
  if (p.battery == "unknown") return BATTERY_FLAG_UNKNOWN;
  BYTE flag = p.percent > 66   ? BATTERY_FLAG_HIGH
              : p.percent < 5  ? BATTERY_FLAG_CRITICAL
              : p.percent < 33 ? BATTERY_FLAG_LOW
                               : 0;
  if (p.ac && p.percent < 100) flag |= BATTERY_FLAG_CHARGING;
  return flag;
}

}  // namespace

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS lpSystemPowerStatus) {
  if (!lpSystemPowerStatus) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (auto e = qx::faults::Hit("GetSystemPowerStatus")) return Fail(*e, FALSE);
  const qx::machine::Power& p = qx::machine::Current()->power;
  const bool battery = p.battery == "present";
  SYSTEM_POWER_STATUS s{};
  s.ACLineStatus = p.ac ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
  s.BatteryFlag = BatteryFlag(p);
  s.BatteryLifePercent = battery ? static_cast<BYTE>(p.percent) : BATTERY_PERCENTAGE_UNKNOWN;
  s.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  s.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  *lpSystemPowerStatus = s;
  return TRUE;
}
