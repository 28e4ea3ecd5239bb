// GET and HEAD /files/<rel>: the files under DIR/files, streamed, with one byte range.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include "server.h"

namespace maker {
namespace {

constexpr size_t kBlock = 64 * 1024;

}  // namespace

std::optional<std::filesystem::path> ResolveBelow(const std::filesystem::path& files, const std::string& rel) {
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    std::string segment = rel.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find_first_of(std::string("\\\0", 2)) != std::string::npos)
      return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code ec;
  auto root = std::filesystem::canonical(files, ec);
  if (ec) return std::nullopt;
  // Symbolic links are followed, then the target must still lie below the root.
  auto path = std::filesystem::weakly_canonical(root / rel, ec);
  if (ec) return std::nullopt;
  auto relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return path;
}

namespace {

std::optional<uint64_t> Number(const std::string& text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

enum class RangeKind { Whole, Part, Unsatisfiable };

struct Range {
  RangeKind kind = RangeKind::Whole;
  uint64_t first = 0;
  uint64_t last = 0;
};

// One range "bytes=a-b", "bytes=a-" or "bytes=-n"; several ranges or a malformed header
// ask for the whole file.
Range ParseRange(const std::string& header, uint64_t size) {
  Range whole;
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0) return whole;
  std::string spec = header.substr(prefix.size());
  size_t dash = spec.find('-');
  if (dash == std::string::npos || spec.find(',') != std::string::npos) return whole;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  Range r{RangeKind::Part, 0, 0};
  if (a.empty()) {
    auto n = Number(b);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {RangeKind::Unsatisfiable};
    r.first = size > *n ? size - *n : 0;
    r.last = size - 1;
    return r;
  }
  auto first = Number(a);
  auto last = b.empty() ? std::optional<uint64_t>(UINT64_MAX) : Number(b);
  if (!first || !last || *last < *first) return whole;
  if (*first >= size) return {RangeKind::Unsatisfiable};
  r.first = *first;
  r.last = std::min(*last, size - 1);
  return r;
}

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

void ServeFile(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  auto path = ResolveBelow(context.files, req.matches[1].str());
  auto file = std::make_shared<OpenFile>();
  struct stat st {};
  if (path) file->fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (!path || file->fd < 0 || fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    res.status = 404;
    res.set_content("not found\n", "text/plain");
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  res.set_header("Accept-Ranges", "bytes");
  Range range;
  if (req.has_header("Range")) range = ParseRange(req.get_header_value("Range"), size);
  if (range.kind == RangeKind::Unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  uint64_t first = 0, length = size;
  res.status = 200;
  if (range.kind == RangeKind::Part) {
    first = range.first;
    length = range.last - range.first + 1;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                        std::to_string(size));
  }
  if (length == 0) {
    res.set_content("", "application/octet-stream");
    return;
  }
  res.set_content_provider(
      length, "application/octet-stream", [file, first](size_t offset, size_t want, httplib::DataSink& sink) {
        std::vector<char> block(std::min(want, kBlock));
        ssize_t n = pread(file->fd, block.data(), block.size(), static_cast<off_t>(first + offset));
        return n > 0 && sink.write(block.data(), static_cast<size_t>(n));
      });
}

void RegisterFiles(httplib::Server& server, const ServerContext& context) {
  auto handler = [&context](const httplib::Request& req, httplib::Response& res) { ServeFile(context, req, res); };
  server.Get("/files/(.*)", handler);
  ServeMalformedRanges("/files/(.*)", handler);
}

}  // namespace maker
