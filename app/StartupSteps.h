// The steps of the program's start-up that stand on their own: the first start's firewall rules,
// folders and desktop wait, the stale image-mount records, the crash observer, the program folder.
#pragma once
#include <windows.h>

#include <string>

class CCatchHelperDll;
class CBLLDumpCatchUpload;
class IDumpCatch;

namespace StartupSteps {

// The saved Wi-Fi profiles beside config.ini: how many "*.xml" files were handed to netsh; 0 when
// the folder is missing.
int RestoreWifiBackup();
// Tests the desktop, sleeping 1000 ms between tests, until it is ready; the number of tests.
int WaitForDesktop();
// The parameters of netsh's inbound rule for the program, protocol "TCP" or "UDP".
std::wstring FirewallRuleParameters(const std::wstring& protocol);
// Both rules through the shell, elevated and hidden, TCP first; never waited for.
void AddFirewallRules();
// "C:\Windows\Setup\Scripts", "C:\Drivers", "C:\Upgrades", each with everything under it.
void RemoveSetupFolders();
// Deletes the image-mount records whose "Mount Path" contains the product's name; a record that
// cannot be opened is skipped. The number deleted.
int RemoveStaleMountRecords();
// Registers the uploader with the crash module's manager; that manager, or null when the module
// gave no interface.
IDumpCatch* RegisterCrashObserver(const CCatchHelperDll& catcher, CBLLDumpCatchUpload* uploader);
// The module's folder (with its "\") becomes the current folder; that folder.
std::wstring EnterProgramFolder(HMODULE module);

}  // namespace StartupSteps
