// The folder resource provider: a folder with resgen's index.xml beside the program, read through
// the file calls, so a companion program can carry its resources as plain files.
#include "resfolder.h"

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <map>
#include <utility>

#include "SApp.h"
#include "qx/draw.h"
#include "qx/utf8.h"

namespace SOUI::internal {

namespace {

std::wstring Folded(LPCWSTR text) {
  std::wstring out = text ? text : L"";
  for (auto& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

// A path of the index stays inside the folder: relative, no "..", no drive or stream.
bool InsideFolder(const std::wstring& path) {
  if (path.empty() || path[0] == L'\\' || path.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring part = path.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    start = end + 1;
  }
  return true;
}

class SResProviderFolder : public SResProviderBytes {
 public:
  BOOL Init(WPARAM wParam, LPARAM) override {
    auto folder = reinterpret_cast<LPCWSTR>(wParam);
    if (!folder || !*folder) return FALSE;
    folder_ = folder;
    if (folder_.back() != L'\\' && folder_.back() != L'/') folder_ += L'\\';
    files_.clear();
    return ReadIndex() ? TRUE : FALSE;
  }
  BOOL HasResource(LPCWSTR type, LPCWSTR name) override { return Find(type, name) != nullptr; }
  size_t GetRawBufferSize(LPCWSTR type, LPCWSTR name) override {
    std::vector<uint8_t> bytes;
    return Read(type, name, &bytes) ? bytes.size() : 0;
  }
  BOOL GetRawBuffer(LPCWSTR type, LPCWSTR name, LPVOID buf, size_t size) override {
    std::vector<uint8_t> bytes;
    if (!buf || !Read(type, name, &bytes) || size < bytes.size()) return FALSE;
    memcpy(buf, bytes.data(), bytes.size());
    return TRUE;
  }

 private:
  bool ReadIndex() {
    std::vector<uint8_t> bytes;
    DWORD error = 0;
    pugi::xml_document doc;
    if (!qx::draw::ReadWindowsFile(folder_ + L"index.xml", &bytes, &error) ||
        !doc.load_buffer(bytes.data(), bytes.size()))
      return false;
    pugi::xml_node root = doc.child("resource");
    if (!root) return false;
    for (pugi::xml_node type : root.children()) {
      for (pugi::xml_node file : type.children("file")) {
        std::wstring name = qx::utf8::Decode(file.attribute("name").value());
        std::wstring path = qx::utf8::Decode(file.attribute("path").value());
        for (auto& c : path)
          if (c == L'/') c = L'\\';
        if (name.empty() || !InsideFolder(path)) return false;
        files_[{Folded(qx::utf8::Decode(type.name()).c_str()), Folded(name.c_str())}] = path;
      }
    }
    return true;
  }
  const std::wstring* Find(LPCWSTR type, LPCWSTR name) const {
    if (!type || !name || !*type || !*name) return nullptr;
    auto it = files_.find({Folded(type), Folded(name)});
    return it == files_.end() ? nullptr : &it->second;
  }
  bool Read(LPCWSTR type, LPCWSTR name, std::vector<uint8_t>* out) override {
    const std::wstring* path = Find(type, name);
    DWORD error = 0;
    return path && qx::draw::ReadWindowsFile(folder_ + *path, out, &error);
  }

  std::wstring folder_;                                                  // ends with a backslash
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> files_;  // (TYPE, NAME) folded -> path
};

}  // namespace

IResProvider* NewFolderResProvider() { return new SResProviderFolder; }

HICON SResProviderBytes::LoadIcon(LPCWSTR name, int cx, int cy) {
  std::vector<uint8_t> bytes;
  if (!Read(L"ICON", name, &bytes)) return nullptr;
  return qx::draw::IconFromIco(bytes.data(), bytes.size(), cx, cy);
}

IBitmap* SResProviderBytes::LoadImage(LPCWSTR type, LPCWSTR name) {
  std::vector<uint8_t> bytes;
  SApplication* app = SApplication::getSingletonPtr();
  IBitmap* bmp = nullptr;
  if (!app || !app->GetRenderFactory() || !Read(type, name, &bytes)) return nullptr;
  if (!app->GetRenderFactory()->CreateBitmap(&bmp) || !bmp) return nullptr;
  if (FAILED(bmp->LoadFromMemory(bytes.data(), bytes.size()))) {
    bmp->Release();
    return nullptr;
  }
  return bmp;
}

}  // namespace SOUI::internal
