// Unpacking an archive with the 7-Zip tool beside the program, following the percentages it prints.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// A percentage of the unpacking; false stops following the tool (it runs on to its end).
using SevenZipProgress = std::function<bool(int32_t percent)>;

// Runs "7z.exe x ARCHIVE -oFOLDER -bsp1 -y" hidden and blocks until it ends: its exit code, the
// last error when it cannot start, or ERROR_TIMEOUT when it stayed silent and running for ten
// minutes of the clock (it is then ended). No callback comes after one answered false.
int SevenZipExtract(const std::wstring& archive, const std::wstring& folder, const SevenZipProgress& progress);

// Reads one chunk of the tool's output: "Everything is Ok" gives 100, else the figure in the three
// characters before the first "%". The callback's answer, or true when there is none to give.
bool SevenZipProgressParser(const std::string& chunk, const SevenZipProgress& progress);
