#include <gtest/gtest.h>
#include <windows.h>

#include "qx/faults.h"

namespace {

TEST(Uuids, NarrowTextsAndInjectedFailures) {
  UUID fixed = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  RPC_CSTR text = nullptr;
  ASSERT_EQ(UuidToStringA(&fixed, &text), RPC_S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(text), "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(RpcStringFreeA(&text), RPC_S_OK);
  EXPECT_EQ(text, nullptr);

  qx::faults::Add({{"call", "UuidCreate"}, {"error", RPC_S_UUID_NO_ADDRESS}});
  qx::faults::Add({{"call", "UuidToStringA"}, {"error", RPC_S_OUT_OF_MEMORY}});
  UUID id;
  EXPECT_EQ(UuidCreate(&id), RPC_S_UUID_NO_ADDRESS);
  EXPECT_EQ(UuidToStringA(&fixed, &text), RPC_S_OUT_OF_MEMORY);
  EXPECT_EQ(text, nullptr);
  qx::faults::Clear();
}

}  // namespace
