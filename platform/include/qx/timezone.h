// Time zones read from the host's TZif files (/usr/share/zoneinfo), with the POSIX TZ rule of
// the file's footer for times past its table. Never the host TZ variable or the C library's zone.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::tz {

struct Offset {
  int64_t seconds = 0;  // local = utc + seconds
  bool dst = false;
};

// A POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3".
struct Rule {
  struct Date {
    char kind = 'M';  // 'J': Julian day 1..365 without 29 February; 'D': day 0..365; 'M': month.week.day
    int day = 0;      // J or D day, or M weekday (0 = Sunday)
    int month = 0;
    int week = 0;         // 1..5, 5 = the last
    int64_t time = 7200;  // seconds after local midnight (may be negative or past a day)
  };
  int64_t stdOffset = 0;  // local = utc + offset
  bool hasDst = false;
  int64_t dstOffset = 0;
  Date start, end;

  Offset At(int64_t utc) const;
};
bool ParseRule(const std::string& text, Rule* rule);

class Zone {
 public:
  // Parses TZif data (version 1 to 4); false when malformed.
  bool Parse(const std::string& data);

  Offset At(int64_t utc) const;
  // The offset of that kind (daylight or standard) in force at or nearest to utc, if the zone
  // has one near there.
  std::optional<int64_t> OffsetOfKind(int64_t utc, bool dst) const;

 private:
  struct Type {
    int64_t offset;
    bool dst;
  };
  std::vector<int64_t> times_;
  std::vector<uint8_t> indices_;
  std::vector<Type> types_;
  std::optional<Rule> rule_;
};

// The zone of an IANA name, cached; nullptr when the name is refused or the file is unreadable.
std::shared_ptr<const Zone> Load(const std::string& name);

// An ISO 8601 time as written (YYYY-MM-DDThh:mm[:ss[.fff]][Z|+hh[:mm]]): its reading in seconds and 100 ns, and the
// offset if it has one.
struct IsoTime {
  int64_t seconds = 0;  // since 1970, as read
  int64_t units = 0;    // 100 ns within the second
  std::optional<int64_t> offset;
};
// false when the text is no such time, names a day that does not exist or falls before 1601 UTC.
bool ParseIso(const std::string& text, IsoTime* out);

}  // namespace qx::tz
