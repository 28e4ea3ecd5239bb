// Calls back on a thread of its own each time one file of a folder is written or moved into place
// (inotify), until stopped.
#pragma once
#include <functional>
#include <string>
#include <thread>

namespace makermodule {

class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch() { Stop(); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // False, with nothing started, when the folder cannot be watched or a watch runs already.
  bool Start(const std::string& folder, const std::string& name, std::function<void()> changed);
  // Returns once the thread has ended; a callback under way finishes first.
  void Stop();

 private:
  void Run();

  int inotify_ = -1;
  int stop_ = -1;  // an eventfd
  std::string name_;
  std::function<void()> changed_;
  std::thread thread_;
};

}  // namespace makermodule
