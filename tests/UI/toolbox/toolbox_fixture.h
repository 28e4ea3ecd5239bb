// The toolbox tests' server: one per suite, with a download token, the product installed on each
// test's machine and the user module started against it.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "BLLUserMgr.h"
#include "ServiceSettings.h"
#include "maker_server.h"
#include "qx/testing.h"

namespace qx::test {

class WithToolServer : public OnMakerServer<::testing::Test> {
 protected:
  // `patch` goes into the machine's description.
  void Start(const nlohmann::json& patch = nlohmann::json::object()) {
    server_->put_data("config.json", R"({"code":200,"data":{"downloadUA":"QXTest","downloadToken":"T0K3N"}})");
    server_->put_data("faults.json", "[]");
    machine_.emplace(patch);
    InstallProduct(machine_->Root(), server_);
    Forget();
    InitUserMgrFromSettings();
    CBLLUserMgr* mgr = CBLLUserMgr::Instance();
    mgr->Start(nullptr, mgr->Texts(), false, false);
  }
  static void Forget() {
    CBLLUserMgr::Release();
    ServiceSettings::Reset();
  }
  void TearDown() override {
    Forget();
    machine_.reset();
  }
  std::optional<TempMachine> machine_;
};

}  // namespace qx::test
