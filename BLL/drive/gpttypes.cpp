#include <cstring>

#include "drive/describe.h"
#include "drive/diag.h"

namespace {

struct GptType {
  const char* guid;  // upper case, without braces
  const char* name;
};

// Searched in order; the first equal GUID wins (BC13C2FF-... is named twice).
const GptType kGptTypes[] = {
    {"49A4D17F-93A3-45C1-A0DE-F50B2EBE2599", "Android Boot Partition"},
    {"2568845D-2332-4675-BC39-8FA5A4748D15", "Android Bootloader Partition"},
    {"114EAFFE-1552-4022-B26E-9B053604CF84", "Android Bootloader Partition"},
    {"A893EF21-E428-470A-9E55-0668FD91A2D9", "Android Cache Partition"},
    {"BD59408B-4514-490D-BF12-9878D963F378", "Android Config Partition"},
    {"DC76DDA9-5AC1-491C-AF42-A82591580C0D", "Android Data Partition"},
    {"193D1EA4-B3CA-11E4-B075-10604B889DCF", "Android Ext Partition"},
    {"8F68CC74-C5E5-48DA-BE91-A0C8C15E9C80", "Android Factory Partition"},
    {"9FDAA6EF-4B3F-40D2-BA8D-BFF16BFB887B", "Android Factory Partition"},
    {"767941D0-2085-11E3-AD3B-6CFDB94711E9", "Android Fastboot Partition"},
    {"20AC26BE-20B7-11E3-84C5-6CFDB94711E9", "Android Metadata Partition"},
    {"19A710A2-B3CA-11E4-B026-10604B889DCF", "Android Metadata Partition"},
    {"EF32A33B-A409-486C-9141-9FFB711F6266", "Android Misc Partition"},
    {"AC6D7924-EB71-4DF8-B48D-E267B27148FF", "Android OEM Partition"},
    {"EBC597D0-2053-4B15-8B64-E0AAC75F4DB1", "Android Persistent Partition"},
    {"4177C722-9E92-4AAB-8644-43502BFD5506", "Android Recovery Partition"},
    {"38F428E6-D326-425D-9140-6E0EA133647C", "Android System Partition"},
    {"C5A0AEEC-13EA-11E5-A1B1-001E67CA0C3C", "Android Vendor Partition"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS Partition"},
    {"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple Boot Partition"},
    {"53746F72-6167-11AA-AA11-00306543ECAC", "Apple Filevault Partition"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+ Partition"},
    {"4C616265-6C00-11AA-AA11-00306543ECAC", "Apple Label Partition"},
    {"52414944-5F4F-11AA-AA11-00306543ECAC", "Apple RAID Partition (Offline)"},
    {"52414944-0000-11AA-AA11-00306543ECAC", "Apple RAID Partition"},
    {"BBBA6DF5-F46F-4A89-8F59-8765B2727503", "Apple RAID Cache Partition"},
    {"2E313465-19B9-463F-8126-8A7993773801", "Apple RAID Scratch Partition"},
    {"B6FA30DA-92D2-4A9A-96F1-871EC6486200", "Apple RAID Status Partition"},
    {"FA709C7E-65B1-4593-BFD5-E71D61DE9B02", "Apple RAID Volume Partition"},
    {"5265636F-7665-11AA-AA11-00306543ECAC", "Apple Recovery Partition"},
    {"55465300-0000-11AA-AA11-00306543ECAC", "Apple UFS Partition"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "Apple ZFS Partition"},
    {"734E5AFE-F61A-11E6-BC64-92361F002671", "Atari Data Partition"},
    {"42465331-3BA3-10F1-802A-4861696B7521", "BeOS BFS Partition"},
    {"FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "Chrome OS Kernel Partition"},
    {"2E0A753D-9E48-43B0-8337-B15192CB1B5E", "Chrome OS Reserved Partition"},
    {"3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC", "Chrome OS Root Partition"},
    {"BE9067B9-EA49-4F15-B4F6-F36F8C9E1818", "CoreOS Raid Partition"},
    {"C95DC21A-DF0E-4340-8D7B-26CBFA9A03E0", "CoreOS Reserved Partition"},
    {"3884DD41-8582-4404-B9A8-E9B84F2DF50E", "CoreOS Root Partition"},
    {"5DFBF5F4-2848-4BAC-AA5E-0D9A20B745A6", "CoreOS Usr Partition"},
    {"83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "FreeBSD Boot Partition"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Data Partition"},
    {"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD LVM Partition"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Swap Partition"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS Partition"},
    {"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS Partition"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS Boot Partition"},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Extended Boot Loader Partition"},
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System Partition"},
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR Partition"},
    {"00000000-0000-0000-0000-000000000000", "Unused Partition"},
    {"75894C1E-3AEB-11D3-B7C1-7B03A0000000", "HP-UX Data Partition"},
    {"E2A1E728-32E3-11D6-A682-7B03A0000000", "HP-UX Service Partition"},
    {"37AFFC90-EF7D-4E96-91C3-2D7AE055B174", "IBM GPFS Partition"},
    {"D3BFE2DE-3DAF-11DF-BA40-E3A556D89593", "Intel Fast Flash Partition"},
    {"BFBFAFE7-A34F-448A-9A5B-6213EB736C22", "Lenovo Boot Partition"},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux Boot Partition"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux Data Partition"},
    {"7FFEC5C9-2D00-49B7-8941-3EA10A5586B7", "Linux Encrypted Partition"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux Home Partition"},
    {"CA7D7CCB-63ED-4C53-861C-1742536059CC", "Linux LUKS Partition"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM Partition"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID Partition"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux Reserved Partition"},
    {"69DAD710-2CE4-4E3C-B16C-21A1D49ABED3", "Linux Boot Partition (ARM)"},
    {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "Linux Boot Partition (ARM64)"},
    {"44479540-F297-41B2-9AF7-D131D5F0458A", "Linux Boot Partition (x86-32)"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux Boot Partition (x86-64)"},
    {"3B8F8425-20E0-4F3B-907F-1A25A76F98E8", "Linux Srv Partition"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux Swap Partition"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft Basic Data Partition"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Microsoft LDM Data Partition"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Microsoft LDM Metadata Partition"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Microsoft Recovery Partition"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft System Reserved Partition"},
    {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "Microsoft Storage Spaces Partition"},
    {"2DB519C4-B10F-11DC-B99B-0019D1879648", "NetBSD Concatenated Partition"},
    {"2DB519EC-B10F-11DC-B99B-0019D1879648", "NetBSD Encrypted Partition"},
    {"49F48D5A-B10E-11DC-B99B-0019D1879648", "NetBSD FFS Partition"},
    {"49F48D82-B10E-11DC-B99B-0019D1879648", "NetBSD LFS Partition"},
    {"49F48DAA-B10E-11DC-B99B-0019D1879648", "NetBSD RAID Partition"},
    {"49F48D32-B10E-11DC-B99B-0019D1879648", "NetBSD Swap Partition"},
    {"824CC7A0-36A8-11E3-890A-952519AD3F61", "OpenBSD Data Partition"},
    {"C91818F9-8025-47AF-89D2-F030D7000C2C", "Plan 9 Data Partition"},
    {"9E1A2D38-C612-4316-AA26-8B49521E5A8B", "PReP Boot Partition"},
    {"CEF5A9AD-73BC-4601-89F3-CDEEEEE321A1", "QNX Data Partition"},
    {"6A9283A5-1DD2-11B2-99A6-080020736631", "Solaris Alternate Sector Partition"},
    {"6A8B642B-1DD2-11B2-99A6-080020736631", "Solaris Backup Partition"},
    {"6A82CB45-1DD2-11B2-99A6-080020736631", "Solaris Boot Partition"},
    {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris Home Partition"},
    {"6A945A3B-1DD2-11B2-99A6-080020736631", "Solaris Reserved Partition"},
    {"6A9630D1-1DD2-11B2-99A6-080020736631", "Solaris Reserved Partition"},
    {"6A980767-1DD2-11B2-99A6-080020736631", "Solaris Reserved Partition"},
    {"6A96237F-1DD2-11B2-99A6-080020736631", "Solaris Reserved Partition"},
    {"6A8D2AC7-1DD2-11B2-99A6-080020736631", "Solaris Reserved Partition"},
    {"6A85CF4D-1DD2-11B2-99A6-080020736631", "Solaris Root Partition"},
    {"6A87C46F-1DD2-11B2-99A6-080020736631", "Solaris Swap Partition"},
    {"6A8EF2E9-1DD2-11B2-99A6-080020736631", "Solaris Var Partition"},
    {"F4019732-066E-4E12-8273-346C5641494F", "Sony Boot Partition"},
    {"8C8F8EFF-AC95-4770-814A-21994F2DBC8F", "VeraCrypt Data Partition"},
    {"9D275380-40AD-11DB-BF97-000C2911D1B8", "VMware Coredump Partition"},
    {"9198EFFC-31C0-11DB-8F78-000C2911D1B8", "VMware Reserved Partition"},
    {"AA31E02A-400F-11DB-9590-000C2911D1B8", "VMware VMFS Partition"},
};
static_assert(sizeof kGptTypes / sizeof kGptTypes[0] == 104);

}  // namespace

const char* GetGptPartitionTypeName(const GUID* Type) {
  const char* text = FormatGuidText(Type, true);
  if (!text) return "";
  for (const auto& row : kGptTypes)
    if (std::strncmp(text + 1, row.guid, 36) == 0) return row.name;
  return text;
}
