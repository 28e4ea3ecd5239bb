#include <gtest/gtest.h>
#include <netlistmgr.h>
#include <windows.h>

#include "qx/testing.h"

namespace {

TEST(NetworkList, AnswersTheMachinesNetworkState) {
  qx::test::TempMachine machine;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  INetworkListManager* list = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                             reinterpret_cast<void**>(&list)),
            S_OK);
  for (bool online : {true, false}) {
    SCOPED_TRACE(online ? "online" : "offline");
    machine.Set("network.online", online);
    VARIANT_BOOL connected = 7;
    ASSERT_EQ(list->get_IsConnectedToInternet(&connected), S_OK);
    EXPECT_EQ(connected, online ? VARIANT_TRUE : VARIANT_FALSE);
    NLM_CONNECTIVITY c{};
    ASSERT_EQ(list->GetConnectivity(&c), S_OK);
    EXPECT_EQ((c & NLM_CONNECTIVITY_IPV4_INTERNET) != 0, online);
  }
  list->Release();
  CoUninitialize();
}

}  // namespace
