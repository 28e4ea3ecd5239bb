// Stand-alone checks of the machine, each answering one question; the environment test makes
// its own and calls none of them.
#pragma once

class EnvTestHelper {
 public:
  // Always false.
  static bool checkSysDriverIsBitLocker();
  static bool checkNetworkAvailable();
  // The running program has a compatibility layer set for the current user.
  static bool checkCompatMode();
  // Always false.
  static bool checkRemovableDrivesExist();
  // Always false.
  static bool checkDiskPartitionAvailable();
  static bool checkIsAdmin();
  static bool checkIsWin10OrLater();
};

// The answers both checker classes give alike.
namespace EnvCheckAnswers {
bool NetworkAvailable();
bool CompatMode();
bool IsAdmin();
bool IsWin10OrLater();
}  // namespace EnvCheckAnswers
