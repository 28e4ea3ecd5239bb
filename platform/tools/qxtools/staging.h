// Paths on image-backed volumes for the host programs the tools run: inputs copied out through the
// file calls into a staging folder in the machine's tmp/ before the program runs, outputs copied
// in only after it succeeded (a failed program leaves nothing on the volume); the staging folder
// goes on every path.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace qxtools {

// The path lies on an image-backed volume.
bool OnVolume(const std::wstring& path);

class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging();

  // The host path of an input (a file, or a folder's whole tree), copied out now; "" when it cannot
  // be (a missing file, a failed read).
  std::string In(const std::wstring& path);
  // The host folder standing for an output folder on a volume, copied in by Commit.
  std::string OutFolder(const std::wstring& path);
  // The host file standing for an output file (an archive written or updated): copied out first
  // when it exists, copied in by Commit under a temporary name and renamed over the old one, so a
  // failed copy leaves the old file whole. "" when the existing file cannot be copied out.
  std::string OutFile(const std::wstring& path);
  // Whether any output waits to be copied onto a volume.
  bool Staged() const { return !folders_.empty() || !files_.empty(); }
  // Copies the outputs onto their volumes; false at the first that fails, its error the last error.
  bool Commit();

 private:
  std::string Folder();

  std::string root_;
  int count_ = 0;
  std::vector<std::pair<std::string, std::wstring>> folders_, files_;  // host, volume path
};

}  // namespace qxtools
