#include "http/HttpTypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace async_http_client {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

bool Response::HasHeader(const std::string& name) const { return headers.count(name) != 0; }

size_t Response::GetHeaderValueCount(const std::string& name) const { return headers.count(name); }

std::string Response::GetHeaderValue(const std::string& name, size_t index) const {
  auto [first, last] = headers.equal_range(name);
  for (; first != last; ++first, --index)
    if (index == 0) return first->second;
  return "";
}

uint64_t Response::GetHeaderValueU64(const std::string& name, size_t index) const {
  std::string text = GetHeaderValue(name, index);
  size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return 0;
  uint64_t value = 0;
  auto [stop, ec] = std::from_chars(text.data() + begin, text.data() + end + 1, value);
  return ec == std::errc() && stop == text.data() + end + 1 ? value : 0;
}

DataSink::DataSink() : buffer_(*this), os(&buffer_) {}

std::streamsize DataSink::data_sink_streambuf::xsputn(const char* s, std::streamsize n) {
  sink_.write(s, static_cast<size_t>(n));
  return n;
}

DataSink::data_sink_streambuf::int_type DataSink::data_sink_streambuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  sink_.write(&byte, 1);
  return c;
}

}  // namespace async_http_client
