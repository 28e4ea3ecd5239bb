// The app tests' shared pieces for the maker's services: one server per suite.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "maker_server.h"

namespace qx::test {

// A suite whose tests share one server (made before the first, stopped after the last).
class WithMakerServer : public OnMakerServer<::testing::Test> {
 protected:
  // The product installed on the machine against this server, read afresh by this process.
  static void Install(const std::string& machineRoot) {
    InstallProduct(machineRoot, server_);
    Forget();
  }
  // Drops what this process read: the settings and the facade with its module.
  static void Forget() {
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
  }
  void TearDown() override { Forget(); }
};

}  // namespace qx::test
