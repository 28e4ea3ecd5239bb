#include "qx/timezone.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "qx/calendar.h"

namespace qx::tz {
namespace {

constexpr int64_t kYear = 366 * calendar::kSecondsPerDay;
constexpr int64_t kBigBang = int64_t{1} << 59;

class Reader {
 public:
  explicit Reader(const std::string& data) : data_(data) {}
  bool Has(uint64_t n) const { return pos_ <= data_.size() && n <= data_.size() - pos_; }
  uint8_t U8() { return static_cast<uint8_t>(data_[pos_++]); }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | U8();
    return v;
  }
  int64_t I64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | U8();
    return static_cast<int64_t>(v);
  }
  void Skip(uint64_t n) { pos_ += n; }
  size_t pos() const { return pos_; }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

struct Header {
  char version = 0;
  uint32_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;

  uint64_t BodySize(int timeSize) const {
    return uint64_t{timecnt} * timeSize + timecnt + uint64_t{typecnt} * 6 + charcnt +
           uint64_t{leapcnt} * (timeSize + 4) + isstdcnt + isutcnt;
  }
};

bool ReadHeader(Reader& r, Header* h) {
  if (!r.Has(44)) return false;
  const char magic[] = {'T', 'Z', 'i', 'f'};
  for (char c : magic)
    if (static_cast<char>(r.U8()) != c) return false;
  h->version = static_cast<char>(r.U8());
  r.Skip(15);
  h->isutcnt = r.U32();
  h->isstdcnt = r.U32();
  h->leapcnt = r.U32();
  h->timecnt = r.U32();
  h->typecnt = r.U32();
  h->charcnt = r.U32();
  return h->typecnt > 0 && h->charcnt > 0 && (h->isutcnt == 0 || h->isutcnt == h->typecnt) &&
         (h->isstdcnt == 0 || h->isstdcnt == h->typecnt);
}

// Parses the POSIX fields one after another.
class RuleParser {
 public:
  explicit RuleParser(const std::string& s) : s_(s) {}

  bool Name() {
    if (At('<')) {
      size_t close = s_.find('>', ++i_);
      if (close == std::string::npos || close - i_ < 3) return false;
      for (size_t k = i_; k < close; ++k)
        if (!std::isalnum(static_cast<unsigned char>(s_[k])) && s_[k] != '+' && s_[k] != '-') return false;
      i_ = close + 1;
      return true;
    }
    size_t start = i_;
    while (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
    return i_ - start >= 3;
  }
  // [+|-]hh[:mm[:ss]] in seconds.
  bool Time(int maxHours, int64_t* seconds) {
    int sign = 1;
    if (At('+') || At('-')) sign = s_[i_++] == '-' ? -1 : 1;
    int64_t h, m = 0, sec = 0;
    if (!Number(0, maxHours, &h)) return false;
    if (At(':')) {
      ++i_;
      if (!Number(0, 59, &m)) return false;
      if (At(':')) {
        ++i_;
        if (!Number(0, 59, &sec)) return false;
      }
    }
    *seconds = sign * (h * 3600 + m * 60 + sec);
    return true;
  }
  bool DateAndTime(Rule::Date* d) {
    int64_t a, b, c;
    if (At('J')) {
      ++i_;
      if (!Number(1, 365, &a)) return false;
      d->kind = 'J';
      d->day = static_cast<int>(a);
    } else if (At('M')) {
      ++i_;
      if (!Number(1, 12, &a) || !Expect('.') || !Number(1, 5, &b) || !Expect('.') || !Number(0, 6, &c)) return false;
      d->kind = 'M';
      d->month = static_cast<int>(a);
      d->week = static_cast<int>(b);
      d->day = static_cast<int>(c);
    } else {
      if (!Number(0, 365, &a)) return false;
      d->kind = 'D';
      d->day = static_cast<int>(a);
    }
    d->time = 7200;
    if (At('/')) {
      ++i_;
      return Time(167, &d->time);
    }
    return true;
  }
  bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool Expect(char c) {
    if (!At(c)) return false;
    ++i_;
    return true;
  }
  bool AtEnd() const { return i_ == s_.size(); }

 private:
  bool Number(int64_t lo, int64_t hi, int64_t* out) {
    size_t start = i_;
    int64_t v = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])) && i_ - start < 4)
      v = v * 10 + (s_[i_++] - '0');
    if (i_ == start || v < lo || v > hi) return false;
    *out = v;
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
};

// The day (since 1970) a rule date falls on in a year.
int64_t DayOf(const Rule::Date& d, int64_t year) {
  const int64_t jan1 = calendar::DaysFromCivil(year, 1, 1);
  switch (d.kind) {
    case 'J':
      return jan1 + d.day - 1 + (calendar::IsLeap(year) && d.day >= 60 ? 1 : 0);
    case 'D':
      return jan1 + d.day;
    default: {
      const int64_t first = calendar::DaysFromCivil(year, d.month, 1);
      int64_t day = first + (d.day - calendar::WeekDay(first) + 7) % 7 + (d.week - 1) * 7;
      while (day >= first + calendar::DaysInMonth(year, d.month)) day -= 7;
      return day;
    }
  }
}

bool ReadHostFile(const std::string& path, std::string* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

bool NameAllowed(const std::string& name) {
  return !name.empty() && name.front() != '/' && name.back() != '/' && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

bool ParseRule(const std::string& text, Rule* rule) {
  RuleParser p(text);
  Rule r;
  int64_t posix;
  if (!p.Name() || !p.Time(24, &posix)) return false;
  r.stdOffset = -posix;  // POSIX counts hours west of Greenwich
  if (p.AtEnd()) {
    *rule = r;
    return true;
  }
  if (!p.Name()) return false;
  r.hasDst = true;
  r.dstOffset = r.stdOffset + 3600;
  if (!p.At(',') && !p.AtEnd()) {
    if (!p.Time(24, &posix)) return false;
    r.dstOffset = -posix;
  }
  if (p.AtEnd()) {
    // No dates given: the usual North American ones.
    r.start = {'M', 0, 3, 2, 7200};
    r.end = {'M', 0, 11, 1, 7200};
  } else if (!p.Expect(',') || !p.DateAndTime(&r.start) || !p.Expect(',') || !p.DateAndTime(&r.end) || !p.AtEnd()) {
    return false;
  }
  *rule = r;
  return true;
}

Offset Rule::At(int64_t utc) const {
  if (!hasDst) return {stdOffset, false};
  const int64_t year = calendar::Split(utc + stdOffset).year;
  // Daylight time starts at a local standard-time reading and ends at a local daylight one.
  const int64_t begins = DayOf(start, year) * calendar::kSecondsPerDay + start.time - stdOffset;
  const int64_t ends = DayOf(end, year) * calendar::kSecondsPerDay + end.time - dstOffset;
  const bool dst = begins <= ends ? (utc >= begins && utc < ends) : !(utc >= ends && utc < begins);
  return dst ? Offset{dstOffset, true} : Offset{stdOffset, false};
}

bool Zone::Parse(const std::string& data) {
  Reader r(data);
  Header h;
  if (!ReadHeader(r, &h)) return false;
  int timeSize = 4;
  if (h.version >= '2') {
    if (!r.Has(h.BodySize(4))) return false;
    r.Skip(h.BodySize(4));
    if (!ReadHeader(r, &h)) return false;
    timeSize = 8;
  }
  if (!r.Has(h.BodySize(timeSize))) return false;
  times_.clear();
  indices_.clear();
  types_.clear();
  rule_.reset();
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    int64_t t = timeSize == 8 ? r.I64() : static_cast<int32_t>(r.U32());
    // zic writes nothing before its "big bang" of -2^59; a time past +-2^59 is damage, and the
    // distances the offsets are found by would overflow on it.
    if (t < -kBigBang || t > kBigBang) return false;
    if (!times_.empty() && t <= times_.back()) return false;
    times_.push_back(t);
  }
  for (uint32_t i = 0; i < h.timecnt; ++i) {
    uint8_t index = r.U8();
    if (index >= h.typecnt) return false;
    indices_.push_back(index);
  }
  for (uint32_t i = 0; i < h.typecnt; ++i) {
    int64_t offset = static_cast<int32_t>(r.U32());
    bool dst = r.U8() != 0;
    r.U8();  // abbreviation index
    types_.push_back({offset, dst});
  }
  r.Skip(uint64_t{h.charcnt} + uint64_t{h.leapcnt} * (timeSize + 4) + h.isstdcnt + h.isutcnt);
  if (timeSize == 8) {
    size_t start = r.pos();
    size_t end = start < data.size() ? data.find('\n', start + 1) : std::string::npos;
    if (start >= data.size() || data[start] != '\n' || end == std::string::npos) return false;
    std::string footer = data.substr(start + 1, end - start - 1);
    if (!footer.empty()) {
      Rule rule;
      if (!ParseRule(footer, &rule)) return false;
      rule_ = rule;
    }
  }
  return true;
}

Offset Zone::At(int64_t utc) const {
  if (times_.empty() || utc > times_.back()) {
    if (rule_) return rule_->At(utc);
    if (times_.empty()) return {types_[0].offset, types_[0].dst};
  }
  if (utc < times_.front()) return {types_[0].offset, types_[0].dst};
  size_t i = static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), utc) - times_.begin()) - 1;
  const Type& t = types_[indices_[i]];
  return {t.offset, t.dst};
}

std::optional<int64_t> Zone::OffsetOfKind(int64_t utc, bool dst) const {
  if (rule_ && (times_.empty() || utc > times_.back())) {
    if (!dst) return rule_->stdOffset;
    if (rule_->hasDst) return rule_->dstOffset;
    return std::nullopt;
  }
  // Periods of the table: period k (0..n) runs from times_[k-1] to times_[k]; period 0 has type 0.
  const size_t n = times_.size();
  auto typeOf = [&](size_t k) -> const Type& { return k == 0 ? types_[0] : types_[indices_[k - 1]]; };
  auto startOf = [&](size_t k) { return k == 0 ? INT64_MIN : times_[k - 1]; };
  auto endOf = [&](size_t k) { return k == n ? INT64_MAX : times_[k]; };
  const size_t here = static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), utc) - times_.begin());
  for (size_t k = here + 1; k-- > 0;) {
    if (k != here && utc - endOf(k) > kYear) break;
    if (typeOf(k).dst == dst) return typeOf(k).offset;
  }
  for (size_t k = here + 1; k <= n; ++k) {
    if (startOf(k) - utc > kYear) break;
    if (typeOf(k).dst == dst) return typeOf(k).offset;
  }
  if (rule_ && n > 0 && times_.back() - utc <= kYear) {
    if (!dst) return rule_->stdOffset;
    if (rule_->hasDst) return rule_->dstOffset;
  }
  return std::nullopt;
}

std::shared_ptr<const Zone> Load(const std::string& name) {
  static std::mutex mutex;
  static auto* cache = new std::map<std::string, std::shared_ptr<const Zone>>;
  if (!NameAllowed(name)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  std::string data;
  auto zone = std::make_shared<Zone>();
  std::shared_ptr<const Zone> result;
  if (ReadHostFile("/usr/share/zoneinfo/" + name, &data) && zone->Parse(data)) result = zone;
  (*cache)[name] = result;
  return result;
}

bool ParseIso(const std::string& text, IsoTime* out) {
  size_t i = 0;
  auto digits = [&](size_t n, int lo, int hi, int* v) {
    if (i + n > text.size()) return false;
    int value = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = text[i + k];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value < lo || value > hi) return false;
    i += n;
    *v = value;
    return true;
  };
  auto expect = [&](char c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
  };
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  if (!digits(4, 1601, 9999, &year) || !expect('-') || !digits(2, 1, 12, &month) || !expect('-') ||
      !digits(2, 1, calendar::DaysInMonth(year, month), &day) || !expect('T') || !digits(2, 0, 23, &hour) ||
      !expect(':') || !digits(2, 0, 59, &minute))
    return false;
  IsoTime t;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!digits(2, 0, 59, &second)) return false;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
      ++i;
      size_t start = i;
      int64_t scale = calendar::kUnitsPerSecond / 10;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        t.units += (text[i] - '0') * scale;
        scale /= 10;
        ++i;
      }
      if (i == start) return false;
    }
  }
  if (i < text.size() && text[i] == 'Z') {
    ++i;
    t.offset = 0;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    const int sign = text[i++] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!digits(2, 0, 23, &oh)) return false;
    if (i < text.size()) {
      expect(':');
      if (!digits(2, 0, 59, &om)) return false;
    }
    t.offset = sign * (oh * 3600 + om * 60);
  }
  if (i != text.size()) return false;
  t.seconds = calendar::DaysFromCivil(year, month, day) * calendar::kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // An offset can carry the first day of 1601 before the first moment a file time holds.
  if (t.offset && t.seconds - *t.offset < -calendar::kFileTimeUnixEpoch / calendar::kUnitsPerSecond) return false;
  *out = t;
  return true;
}

}  // namespace qx::tz
