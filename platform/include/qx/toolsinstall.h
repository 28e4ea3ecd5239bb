// Installs the tool stand-in program (qxtools) under the Windows tools' names, and the
// project-built system modules.
#pragma once
#include <string>
#include <vector>

namespace qx::toolsinstall {

// Every tool's file name ("bcdedit.exe", "format.com", ...).
const std::vector<std::string>& Names();

// Hard links (or copies) `program` under each name (all when `names` is empty; a name without
// extension gets its own) into a Windows folder of the current machine, made when missing.
bool Install(const std::string& program, const std::wstring& windowsFolder, const std::vector<std::string>& names,
             std::string* error);

// Hard links (or copies) every "*.dll" of a host folder (the project-built system modules) into a
// Windows folder of the current machine; a missing host folder holds none.
bool InstallModules(const std::string& hostFolder, const std::wstring& windowsFolder, std::string* error);
// Hard links (or copies) one host file into a Windows folder of the current machine, made when missing.
bool InstallModule(const std::string& hostFile, const std::wstring& windowsFolder, std::string* error);
// Removes a file given by its Windows path from the current machine; a file not there is no error.
bool RemoveModule(const std::wstring& windowsPath, std::string* error);

}  // namespace qx::toolsinstall
