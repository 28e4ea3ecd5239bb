// The one-time ramdisk boot entry of the online reinstall: twelve bcdedit lines that add a
// loader starting the PE image from a ramdisk, with its ramdisk options, and make it the boot
// manager's choice for the next start only.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ResourceFileInfo.h"

// The store the lines address: on a UEFI start the boot manager's own store when it was found
// (ANSI path), else the default one.
struct BcdStoreChoice {
  bool uefi = false;
  std::optional<std::string> store;
};

// The resource key of the PE package: the extended PE when the machine asks for it.
const char* PePackageKey();

// The twelve lines as the handler keeps them, each beginning with "bcdedit ". store is the
// store option ("" or "/store PATH "); drive the system partition's letter.
std::vector<std::string> FormatRamdiskBootLines(const std::string& store, char drive, const std::string& peFile,
                                                const std::string& bootFile, const std::string& loaderId,
                                                const std::string& optionsId);

// Makes the entry: *lines gets the twelve lines (emptied first), which then run in order with
// the system's bcdedit. A line that cannot start or fit, or a refusal of lines 2-12, deletes
// both new entries and gives false with "BCDEdit命令执行失败". A missing PE package or "boot"
// entry in the map throws std::out_of_range.
bool AddRamdiskBootEntry(const ResourceMap& map, const BcdStoreChoice& where, std::vector<std::string>* lines,
                         std::wstring* error);

// Deletes every entry of the store that earlier runs made (EntriesOfEarlierRuns), so no entry
// outlives the files it starts and no half-made one stays; false with "BCDEdit命令执行失败" when
// the store cannot be listed or an entry stays.
bool DeleteOldRamdiskEntries(const BcdStoreChoice& where, std::wstring* error);

// The identifiers of the entries of a "/enum all" listing that name a file of the PE folder, or
// that are options or loader entries with one of the two descriptions the lines give (a run
// killed between its lines leaves one without its paths); the loaders before the rest.
std::vector<std::string> EntriesOfEarlierRuns(const std::string& listing);

// The store a run addresses: the boot manager's own on a UEFI start when it is found.
BcdStoreChoice CurrentBcdStore();
