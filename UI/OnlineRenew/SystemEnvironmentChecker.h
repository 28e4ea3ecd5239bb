// The stand-alone checks of EnvTestHelper and two more about the recovery environment; called by
// no flow.
#pragma once

class SystemEnvironmentChecker {
 public:
  // Always false.
  static bool checkSysDriverIsBitLocker();
  static bool checkNetworkAvailable();
  static bool checkCompatMode();
  // Always false.
  static bool checkRemovableDrivesExist();
  // Always false.
  static bool checkDiskPartitionAvailable();
  // "X:\Windows\System32\ReAgentc.exe" on the system drive X, without file-system redirection.
  static bool checkReagentcExists();
  // The stored WinRE flag of the global parameters.
  static bool checkWinreIsEnabled();
  static bool checkIsAdmin();
  static bool checkIsWin10OrLater();
};
