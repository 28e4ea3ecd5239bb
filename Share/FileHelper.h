// Files and paths: separators, full paths, path parts, existence tests, the program's own path,
// whole-file reads and writes, shell deletion and copies. Nothing here throws.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

void PathNormalizeSlash(std::wstring& path);
// Appends "\" unless the text is empty or already ends in a separator; then normalises.
void PathAddSlash(std::wstring& path);
// False (dest untouched) for a null path, or when the full path cannot be made or does not fit
// in MAX_PATH characters.
bool GetFullPath(const wchar_t* path, std::wstring& dest);
bool IsPathExist(const std::wstring& path);
bool IsDirectory(const wchar_t* path);
// An existing file that is neither a folder, a system file nor offline.
bool IsFileExist(const std::wstring& path);
// Drive ("C:\"), folder ("Windows\System32\"), name, extension (with its dot), first folder and
// drive with folder of the full path.
bool SplitPath(const wchar_t* path, std::wstring& drive, std::wstring& folder, std::wstring& name,
               std::wstring& extension, std::wstring& firstFolder, std::wstring& driveAndFolder);
std::wstring GetParentDir(const std::wstring& path);
std::wstring GetFileNameOfPath(const std::wstring& path, bool withoutExtension);
// Deletes a file or a whole folder tree permanently, without any user interface.
bool DeletePath(std::wstring path);
bool GetModulePath(std::wstring& dest);
// The program's folder with a trailing "\".
bool GetModuleDir(std::wstring& dest);
// Creates or empties the file and writes every byte; false for an empty path, no data or a failed write.
bool WriteBufferToFile(std::wstring path, const void* data, size_t count);
int StatUtf8Path(const char* path, struct _stat64* status);
// Released with free(); null for null or a text that does not convert.
wchar_t* Utf8ToWideDup(const char* text);

bool CanOpenForRead(const std::wstring& path);
bool CanOpenForReadWrite(const std::wstring& path);
bool IsReadOnly(const std::wstring& path);
bool CopyPath(std::wstring source, std::wstring target, bool renameOnCollision);
bool MovePath(std::wstring source, std::wstring target, bool renameOnCollision);
// -1 when the file is missing or cannot be opened.
int64_t QueryFileSize(const wchar_t* path);
// The file's bytes as UTF-16LE text (a leading mark included).
bool ReadFileAsWideText(std::wstring path, std::wstring& dest);
// The file decoded from code page 936; size is the destination's size in bytes.
bool ReadTextFileToBuffer(std::wstring path, wchar_t* dest, size_t size);
bool ReadTextFile(std::wstring path, std::wstring& dest);
bool GetSystemDir(std::wstring& dest);
bool GetCurrentDir(std::wstring& dest);
std::wstring GetSysTempDir();
std::wstring GetModuleFolder();
std::wstring GetLocalAppDataDir();
// Text only: the folder part of a path, with a trailing "\".
std::wstring GetFolderOfPath(const std::wstring& path);
// Separators to "\", lower case, one trailing separator dropped.
void NormalizePath(std::wstring& path);
std::wstring NormalizePathCopy(const std::wstring& path);
void TrimTrailingSlash(std::wstring& path);
bool IsSamePath(const std::wstring& first, const std::wstring& second);
std::wstring PathToForwardSlash(const std::wstring& path);
std::wstring GetExtension(const std::wstring& path);
std::wstring ChangeExtension(const std::wstring& path, const std::wstring& extension);
// Kind 0 puts the name before the file's stem, 1 after it, 2 on both sides; the result uses "/".
// False with "PathAppendName->" and the reason in dest.
bool PathAppendName(std::wstring path, const wchar_t* name, int kind, std::wstring& dest);

// Reads a whole file into memory once; later reads give the same buffer.
class CFileReadWriteBytes {
 public:
  CFileReadWriteBytes();
  virtual ~CFileReadWriteBytes();
  virtual void Init();
  CFileReadWriteBytes(const CFileReadWriteBytes&) = delete;
  CFileReadWriteBytes& operator=(const CFileReadWriteBytes&) = delete;

  // The file's bytes followed by one zero byte, or null.
  unsigned char* Read(const std::wstring& path);
  uint64_t GetSize() const { return m_size; }
  bool Write(const std::wstring& path, const void* data, uint64_t count, bool append);
  bool Write(const std::wstring& path, const std::string& data, bool append);

 private:
  std::wstring m_path;
  unsigned char* m_buffer = nullptr;
  uint64_t m_size = 0;
  uint64_t m_written = 0;
};

// Held around debug output.
class CDebugStr {
 public:
  CDebugStr();
  explicit CDebugStr(bool enabled);
  virtual ~CDebugStr();
  virtual bool Start();
  virtual bool IsValid();
  virtual bool Uninit();
  virtual void Init();
  virtual bool Reset();

 private:
  bool m_enabled = false;
};
