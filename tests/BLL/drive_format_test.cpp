#include "drive/format.h"

#include <fmifs.h>
#include <gtest/gtest.h>

#include "debug_lines.h"
#include "qx/testing.h"
#include "untouched.h"

namespace {

std::vector<std::string> Lines(qx::test::DebugLines& log) {
  std::vector<std::string> lines;
  for (auto t : log.Texts()) lines.push_back(t.substr(0, t.size() - 2));
  return lines;
}

struct CallbackCase {
  const char* what;
  DWORD command;
  BOOLEAN answer;
  const char* line;  // null: nothing logged
};

TEST(FormatExCallback, AnswersAndLogsEachCommand) {
  BOOLEAN done = TRUE, failed = FALSE;
  DWORD percent = 42;
  const CallbackCase cases[] = {
      {"progress", FCC_PROGRESS, TRUE, nullptr},
      {"structure done", FCC_DONE_WITH_STRUCTURE, TRUE, nullptr},
      {"structure progress", FCC_STRUCTURE_PROGRESS, TRUE, nullptr},
      {"incompatible", FCC_INCOMPATIBLE_FILE_SYSTEM, FALSE, "Incompatible File System"},
      {"access denied", FCC_ACCESS_DENIED, FALSE, "Access denied"},
      {"write protected", FCC_MEDIA_WRITE_PROTECTED, FALSE, "Media is write protected"},
      {"in use", FCC_VOLUME_IN_USE, FALSE, "Volume is in use"},
      {"no quick format", FCC_CANT_QUICK_FORMAT, FALSE, "Cannot quick format this volume"},
      {"bad label", FCC_BAD_LABEL, FALSE, "Bad label"},
      {"cluster too small", FCC_CLUSTER_SIZE_TOO_SMALL, FALSE, "Unsupported cluster size"},
      {"cluster too big", FCC_CLUSTER_SIZE_TOO_BIG, FALSE, "Unsupported cluster size"},
      {"volume too small", FCC_VOLUME_TOO_SMALL, FALSE, "Volume is too small"},
      {"volume too big", FCC_VOLUME_TOO_BIG, FALSE, "Volume is too big"},
      {"no media", FCC_NO_MEDIA_IN_DRIVE, FALSE, "No media in drive"},
      {"not ready", FCC_DEVICE_NOT_READY, FALSE, "The device is not ready"},
      {"misaligned", FCC_ALIGNMENT_VIOLATION, FALSE, "Partition start offset is not aligned to the cluster size"},
      {"unknown", 99, FALSE, "FormatExCallback: Received unhandled command 0x63 - aborting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::DebugLines log;
    EXPECT_EQ(FormatExCallback(c.command, 0, c.command == FCC_PROGRESS ? &percent : nullptr), c.answer);
    auto lines = Lines(log);
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
  qx::test::DebugLines log;
  EXPECT_TRUE(FormatExCallback(FCC_DONE, 0, &done));
  EXPECT_FALSE(FormatExCallback(FCC_DONE, 0, &failed));
  EXPECT_EQ(Lines(log), std::vector<std::string>{"Error while formatting"});
}

// The text comes in the OEM code page (936 here) with its line ends, and always stops the format.
TEST(FormatExCallback, TextOutputIsLoggedWithoutItsLineEndsAndStops) {
  qx::test::TempMachine machine;
  char text[] = "\xC7\xE0\xE1\xB6 mkfs.fat: bad \r\n \n";
  char empty[] = " \r\n";
  TEXTOUTPUT output{1, text}, none{1, empty};
  qx::test::DebugLines log;
  EXPECT_FALSE(FormatExCallback(FCC_OUTPUT, 0, &output));
  EXPECT_FALSE(FormatExCallback(FCC_OUTPUT, 0, &none));
  EXPECT_EQ(Lines(log), std::vector<std::string>{"青岫 mkfs.fat: bad"});
}

struct RefusalCase {
  const char* what;
  DWORD index;
  uint16_t code;
  DWORD cluster;
};

TEST(FormatPartitionFs, RefusesBadArgumentsBeforeAnything) {
  const RefusalCase cases[] = {
      {"index 127", 127, kFsFat, 0},
      {"index 257", 257, kFsFat, 0},
      {"code 9", 0x81, 9, 0},
      {"cluster 3000", 0x81, kFsNtfs, 3000},
  };
  qx::test::TempMachine machine;
  DriveFormatParams params{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qx::test::DebugLines log;
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(FormatPartitionFs(c.index, &params, 1 << 20, c.cluster, c.code, "X", kFormatQuick));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(log.Texts().empty());
  }
}

// Accepted arguments go on to the formatters: code 1 to the FAT32 writer, whatever the flags.
TEST(FormatPartitionFs, AcceptedArgumentsReachTheirFormatter) {
  qx::test::TempMachine machine;
  DriveFormatParams params{};
  for (DWORD cluster : {0u, 65536u}) {
    qx::test::DebugLines log;
    SetLastError(qx::test::kUntouched);
    EXPECT_FALSE(FormatPartitionFs(0x81, &params, 1 << 20, cluster, kFsNtfs, "X", kFormatQuick));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(log.Count("Formatting to NTFS (using IFS)"), 1u);
    EXPECT_EQ(log.Count("Could not read volume name ()"), 1u);
  }
  qx::test::DebugLines log;
  EXPECT_FALSE(FormatPartitionFs(0x81, &params, 1 << 20, 0, kFsFat32, "X", 0));
  EXPECT_EQ(log.Count("Formatting to"), 0u);
  EXPECT_EQ(log.Count("Invalid logical volume handle"), 1u);
}

TEST(HexDumpLog, CutsAtTheLineLimitAndShowsPrintableBytes) {
  unsigned char bytes[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<unsigned char>(0x3E + i);
  {
    qx::test::DebugLines log;
    HexDumpLog("MBR", bytes, 64, 2);
    EXPECT_EQ(Lines(log), (std::vector<std::string>{
                              "MBR Hex dump (64 bytes):",
                              "  0000: 3E 3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D  |>?@ABCDEFGHIJKLM|",
                              "  0010: 4E 4F 50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D  |NOPQRSTUVWXYZ[\\]|",
                              "  ... (32 more bytes)",
                          }));
  }
  qx::test::DebugLines log;
  bytes[17] = 0x7F;
  HexDumpLog("PBR", bytes, 20, 4);
  EXPECT_EQ(Lines(log), (std::vector<std::string>{
                            "PBR Hex dump (20 bytes):",
                            "  0000: 3E 3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D  |>?@ABCDEFGHIJKLM|",
                            "  0010: 4E 7F 50 51  |N.PQ|",
                        }));
}

TEST(Utf8ToWideString, EmptyAndNulLedTextsGiveEmpty) {
  EXPECT_EQ(Utf8ToWideString(""), L"");
  EXPECT_EQ(Utf8ToWideString(std::string("\0abc", 4)), L"");
  EXPECT_EQ(Utf8ToWideString("青岫PE"), L"青岫PE");
}

}  // namespace
