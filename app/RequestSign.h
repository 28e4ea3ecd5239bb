// Signed requests to the maker's hosts: the parameter map, its digest and query text, and the
// machine code that identifies this machine in them.
#pragma once
#include <map>
#include <string>

// UTF-8 keys to UTF-8 values, keys in ascending byte order.
using SignParams = std::map<std::string, std::string>;

// A copy of the map with m_id (the machine code), version_information ("119350" + channel),
// a new nonce_str and sign set. Serialised with every other caller by one lock.
SignParams SignRequestParams(const SignParams& params);
// 32 upper-case hex digits: MD5 over the OEM bytes of the map's compact JSON and the signing key.
// Empty when the settings hold no signing key (then nothing should be sent).
std::string ComputeSign(const SignParams& params);
// "k=v&k=v" in map order, nothing encoded; empty for an empty map.
std::string BuildQueryString(const SignParams& params);
// 32 upper-case hex digits: MD5 over the UTF-8 of "k=v&...&key=<application key>"; empty when
// the settings hold no application key. Adds no field.
std::string ComputeSignWithAppKey(const SignParams& params);

// Sets m_id, version_information (the user module's client information; without the module
// GetMachineCode and the version text), nonce_str and sign in the caller's map.
void SignRequestParamsFromModule(SignParams& params);
// "/" + the server configuration's ThunderDownloadSpeed when it is one of the known CDN names
// (any case, returned as received), else "/downs-win-ph9dhk".
std::wstring GetDownloadCdnPath();

// Four groups of 8 lower-case hex digits joined by "-"; computed on first use, then kept.
std::wstring GetMachineCode();
// What the machine code digests: the processor's CPUID text and the serial of the system disk,
// else of the first physical drive that answers, else nothing.
std::wstring ReadMachineHardwareText();
// The machine code of a hardware text: MD5 of salt + text + salt in groups.
std::wstring MachineCodeOf(const std::wstring& hardwareText);

// 32 random letters and digits from the secure source.
std::string MakeNonce();
