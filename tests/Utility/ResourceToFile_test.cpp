// Utility::ResourceToFile with the test program's own resources (tests/fixtures/soui).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "FileUtility.h"
#include "qx/machine.h"
#include "qx/testing.h"
#include "../support/md5sum.h"
#include "test_paths.h"

namespace {

TEST(ResourceToFile, WritesTheResourceAsItIs) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(Utility::ResourceToFile(L"RESDATA", 200, L"C:\\res.bin"));
  EXPECT_EQ(qx::test::Md5sum(machine.Path("drives/C/res.bin")),
            qx::test::Md5sum(qx::test::SourceDir() + "/tests/fixtures/soui/data/blob.bin"));
  // An existing file is replaced.
  ASSERT_TRUE(Utility::ResourceToFile(L"resdata", 200, L"C:\\res.bin"));
  EXPECT_EQ(std::filesystem::file_size(machine.Path("drives/C/res.bin")), 5000u);
}

TEST(ResourceToFile, MissingResourceOrUnwritablePathFails) {
  qx::test::TempMachine machine;
  EXPECT_FALSE(Utility::ResourceToFile(L"RESDATA", 201, L"C:\\none.bin"));
  EXPECT_FALSE(std::filesystem::exists(machine.Path("drives/C/none.bin")));
  EXPECT_FALSE(Utility::ResourceToFile(L"NOTYPE", 200, L"C:\\none.bin"));
  EXPECT_FALSE(Utility::ResourceToFile(L"RESDATA", 200, L"C:\\No\\Such\\Folder\\x.bin"));
  EXPECT_FALSE(Utility::ResourceToFile(L"RESDATA", 200, L"Q:\\x.bin"));
}

}  // namespace
