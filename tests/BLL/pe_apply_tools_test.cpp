// The image tools' progress readers, and the file helpers over UTF-8 paths.
#include "pe/ApplyTools.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "qx/testing.h"
#include "untouched.h"

namespace {

using qx::test::kUntouched;

struct ProgressRow {
  const char* what;
  std::string piece;
  std::optional<int32_t> percent;
};

TEST(DismProgress, TheFigureBeforeTheFirstPercentSign) {
  const ProgressRow rows[] = {
      {"an equals sign, then 50.0", "[===========================50.0%]", 50},
      {"two blanks, then 7.5", "[====     7.5%      ]", 7},
      {"the bar's last figure", "\r[==========================100.0%==========================]", 100},
      {"a figure after blanks and bars", "[======    20.0%    ]", 20},
      {"only the first percent sign counts", "[==  5.0%  ] [== 60.0% ]", 5},
      {"a percent sign among the first five characters", "12% done", std::nullopt},
      {"no figure before the percent sign", "[=====     %]", std::nullopt},
      {"no percent sign", "Applying image", std::nullopt},
      {"two equals signs leave no figure", "[=====7.5%]", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(DismProgressOf(row.piece), row.percent);
  }
}

TEST(WimlibProgress, TheStageNamedLastWeighsTheFigure) {
  const ProgressRow rows[] = {
      {"a quarter of the file data", "Extracting file data: 1 MiB of 4 MiB (25%) done", 32},
      {"all of the metadata stays below 100", "Applying metadata to files: 10 of 10 (100%) done", 99},
      {"all of the files made", "Creating files: 5 of 5 (100%) done", 15},
      {"no stage named", "Scanning \"src\" (100%)", std::nullopt},
      {"no percent sign", "Extracting file data: 1 MiB of 4 MiB", std::nullopt},
      {"the stage before the last figure wins",
       "Creating files: 5 of 5 (100%) done\nExtracting file data: 0 KiB of 8 KiB (0%) done", 15},
      {"a later stage's start",
       "Extracting file data: 8 KiB of 8 KiB (100%) done\rApplying metadata to files: 0 of 3 (0%) done", 85},
      {"an earlier stage named again after a later one",
       "Applying metadata to files: (50%) Creating files: 1 of 2 (50%) done", 7},
      {"a figure past 100 is held at 100", "Extracting file data: (250%)", 85},
      {"blanks between the digits", "Creating files: (1 00%)", 15},
      {"no digits before the percent sign", "Creating files: (%)", std::nullopt},
      {"a figure too long to read", "Creating files: (123456789012%)", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(WimlibProgressOf(row.piece), row.percent);
  }
}

TEST(Utf8FileHelpers, PathsInUtf8ReachTheWideCalls) {
  qx::test::TempMachine machine;
  ASSERT_TRUE(CreateDirectoryW(L"C:\\临时", nullptr));
  EXPECT_TRUE(PathExistsUtf8("C:\\临时"));
  EXPECT_FALSE(PathExistsUtf8("C:\\临时\\none"));
  EXPECT_FALSE(PathExistsUtf8(nullptr));

  char name[MAX_PATH];
  ASSERT_NE(GetTempFileNameUtf8("C:\\临时", "QXReNew", 0, name), 0u);
  EXPECT_EQ(std::string(name).rfind("C:\\临时\\", 0), 0u) << name;
  EXPECT_TRUE(PathExistsUtf8(name)) << "unique number 0 makes the file";

  SetLastError(kUntouched);
  EXPECT_EQ(GetTempFileNameUtf8("C:\\没有", "QXReNew", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(Utf8FileHelpers, TheTemporaryAndProgramFolders) {
  qx::test::TempMachine machine;
  wchar_t wide[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, wide), 0u);
  char temp[MAX_PATH];
  DWORD n = GetTempPathUtf8(MAX_PATH, temp);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(std::string(temp, n), std::string(wide, wide + wcslen(wide)));  // the folder is ASCII here
  char tiny[3];
  EXPECT_EQ(GetTempPathUtf8(sizeof tiny, tiny), 0u);

  ASSERT_NE(GetModuleFileNameW(nullptr, wide, MAX_PATH), 0u);
  std::wstring program = wide;
  char folder[MAX_PATH];
  n = GetAppDirUtf8(MAX_PATH, folder);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(std::string(folder, n), std::string(program.begin(), program.begin() + program.rfind(L'\\')));

  SetLastError(kUntouched);
  EXPECT_EQ(GetAppDirUtf8(MAX_PATH, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
}

}  // namespace
