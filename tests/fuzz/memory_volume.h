// A volume's image in memory, fed straight to a file system driver (the FAT one or the NTFS one)
// through its device: no disk records, rescans or drive letters, so an input costs what the driver
// does with it. The calls are the file calls' own, as the file layer makes them: the volume opened
// once and kept while settled (dropped and read afresh otherwise), its free space, the root listed
// two folders deep, every file read whole, then a file made, written, renamed and deleted and a
// folder made and removed. Checks, as the end-to-end targets (stick_volume.h) make them: nothing
// past the volume is read or written, and a volume the driver refuses is never written. The FAT
// and NTFS driver targets share it.
#pragma once
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>

#include "fuzz_support.h"
#include "qx/fatfs.h"

namespace memvol {

// The device: `size` bytes, the input at their start and zeros after it. The input is read where
// libFuzzer holds it and each page written goes to an overlay kept for the process (Overlay), so an
// input costs neither a copy of its bytes, nor zeros up to the farthest write, nor fresh memory for
// its writes: a page fetched fresh from the system takes 13 to 20 microseconds on the fuzz machine
// (a virtual machine). Every request past the end is a broken promise: the drivers check each
// offset against the volume before they use it.
class Image : public qx::fatfs::Device {
 public:
  // `input` stays where it is while the image lives; one image at a time.
  Image(std::string_view input, uint64_t size) : input_(input), size_(size), overlay_(Overlay::Of(size)) {}
  ~Image() { overlay_.Forget(); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  uint64_t writes() const { return writes_; }

  uint64_t Size() const override { return size_; }
  uint32_t Read(uint64_t offset, void* data, size_t n) override {
    QX_FUZZ_CHECK(offset <= size_ && n <= size_ - offset);
    auto* out = static_cast<uint8_t*>(data);
    while (n > 0) {
      const size_t in = static_cast<size_t>(offset % kPage), part = std::min(n, kPage - in);
      if (const uint8_t* page = overlay_.Written(offset / kPage))
        std::memcpy(out, page + in, part);
      else
        FromInput(offset, out, part);
      offset += part, out += part, n -= part;
    }
    return 0;
  }
  uint32_t Write(uint64_t offset, const void* data, size_t n) override {
    QX_FUZZ_CHECK(offset <= size_ && n <= size_ - offset);
    ++writes_;
    const auto* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
      const size_t at = static_cast<size_t>(offset % kPage), part = std::min(n, kPage - at);
      uint8_t* page = overlay_.Written(offset / kPage);
      if (!page) {
        page = overlay_.Take(offset / kPage);
        FromInput(offset - at, page, kPage);
      }
      std::memcpy(page + at, in, part);
      offset += part, in += part, n -= part;
    }
    return 0;
  }

 private:
  static constexpr size_t kPage = 4096;

  // The pages written, each at its own offset in one mapping as large as the device, made once for
  // the process (a target has one size) and kept: a page touched once stays in memory for the
  // inputs after. It is no heap memory, so libFuzzer's leak check (a run that frees less than it
  // takes) never sees it.
  class Overlay {
   public:
    static Overlay& Of(uint64_t size) {
      static Overlay overlay(size);
      QX_FUZZ_CHECK(overlay.pages_ * kPage == size);
      return overlay;
    }
    explicit Overlay(uint64_t size) : pages_((size + kPage - 1) / kPage) {
      void* p = ::mmap(nullptr, pages_ * kPage + pages_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      QX_FUZZ_CHECK(p != MAP_FAILED);
      bytes_ = static_cast<uint8_t*>(p);
      written_ = bytes_ + pages_ * kPage;
      taken_.reserve(pages_);
    }
    // Null when the page was not written.
    uint8_t* Written(uint64_t page) const { return written_[page] ? bytes_ + page * kPage : nullptr; }
    uint8_t* Take(uint64_t page) {
      written_[page] = 1;
      taken_.push_back(page);
      return bytes_ + page * kPage;
    }
    // Every page back to unwritten, at the input's end.
    void Forget() {
      for (uint64_t page : taken_) written_[page] = 0;
      taken_.clear();
    }

   private:
    uint64_t pages_;
    uint8_t* bytes_ = nullptr;
    uint8_t* written_ = nullptr;  // one byte per page
    std::vector<uint64_t> taken_;
  };

  void FromInput(uint64_t offset, uint8_t* out, size_t n) const {
    const size_t held = offset < input_.size() ? std::min(n, static_cast<size_t>(input_.size() - offset)) : 0;
    if (held) std::memcpy(out, input_.data() + offset, held);
    std::memset(out + held, 0, n - held);
  }

  std::string_view input_;
  uint64_t size_, writes_ = 0;
  Overlay& overlay_;
};

// The driver's entries name a folder by the directory attribute, in both drivers the Windows bit.
constexpr uint32_t kFolder = 0x10, kArchive = 0x20;

// Reads the file whole; no file on the volume holds more than the volume does.
template <class Volume>
void ReadWhole(Volume& v, const std::wstring& path, uint64_t volumeSize) {
  static std::vector<char> buffer(64 << 10);
  uint64_t total = 0;
  size_t got = 0;
  while (v.Read(path, total, buffer.data(), buffer.size(), &got) == 0 && got > 0) {
    total += got;
    QX_FUZZ_CHECK(total <= volumeSize);
  }
}

// The type of the entries a driver lists.
template <class V, class E>
E EntryOf(uint32_t (V::*)(std::wstring_view, std::vector<E>*));

template <class Volume>
void List(Volume& v, const std::wstring& folder, int depth, uint64_t volumeSize) {
  using Entry = decltype(EntryOf(&Volume::List));
  std::vector<Entry> entries;
  if (v.List(folder, &entries) != 0) return;
  // A folder holds at most one entry per 32 bytes of the volume.
  QX_FUZZ_CHECK(entries.size() <= volumeSize / 32 + 2);
  for (const Entry& e : entries) {
    if (e.name == L"." || e.name == L"..") continue;
    const std::wstring path = folder.empty() ? e.name : folder + L"\\" + e.name;
    if (!(e.attributes & kFolder))
      ReadWhole(v, path, volumeSize);
    else if (depth < 2)
      List(v, path, depth + 1, volumeSize);
  }
}

template <class Volume>
void CheckSpace(Volume& v, uint64_t volumeSize) {
  uint64_t free = 0, total = 0;
  if (v.Space(&free, &total) != 0) return;
  QX_FUZZ_CHECK(total <= volumeSize);
  QX_FUZZ_CHECK(free <= total);
}

// The file layer's changes, one call each, as CreateFileW, WriteFile, CreateDirectoryW,
// MoveFileExW, DeleteFileW and RemoveDirectoryW make them.
template <class Volume>
void Change(Volume& v, int step) {
  static const std::string data(5000, 'q');
  switch (step) {
    case 0:
      if (v.MakeFile(L"FUZZ.TXT", kArchive, nullptr, 0) == 0) v.Write(L"FUZZ.TXT", 0, data.data(), data.size());
      break;
    case 1:
      v.MakeFolder(L"FUZZDIR");
      break;
    case 2:
      v.Move(L"FUZZ.TXT", L"FUZZDIR\\Renamed file.txt");
      break;
    case 3:
      v.RemoveFile(L"FUZZDIR\\Renamed file.txt");
      break;
    case 4:
      v.RemoveFolder(L"FUZZDIR");
      break;
  }
}
constexpr int kChanges = 5;

// One input: `open(image, &volume)` opens the driver's volume on the device (0, or the error that
// refused it).
template <class Volume, class Open>
int Run(const uint8_t* data, size_t size, uint64_t volumeSize, Open open) {
  if (size > volumeSize) return -1;
  Image image(qx::fuzz::Bytes(data, size), volumeSize);
  std::unique_ptr<Volume> v;
  // A volume refused is never written, by its opening as by any call after it (each opens afresh).
  auto reopen = [&] {
    const uint64_t before = image.writes();
    v.reset();
    if (open(image, &v) == 0) return true;
    QX_FUZZ_CHECK(image.writes() == before);
    v.reset();
    return false;
  };
  if (!reopen()) return 0;
  CheckSpace(*v, volumeSize);
  List(*v, L"", 0, volumeSize);
  for (int step = 0; step < kChanges; ++step) {
    Change(*v, step);
    // A call that left a change half-written drops the tables kept; the next reads them afresh.
    if (!v->Settled() && !reopen()) return 0;
  }
  CheckSpace(*v, volumeSize);
  return 0;
}

}  // namespace memvol
