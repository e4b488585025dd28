#include "feed/dates/zone_database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/ascii.hpp"

namespace {

constexpr std::string_view kDefaultZoneDirectory = "/usr/share/zoneinfo";
constexpr const char *kLocalZoneFile = "/etc/localtime";

// Zone files are a few kilobytes; anything larger is not one.
constexpr off_t kMaxZoneFileSize = 1 << 20;

// Bounds the names remembered from feed texts, so that a feed full of made-up
// abbreviations cannot grow the cache without end; names past the bound are
// looked up each time.
constexpr std::size_t kMaxCachedNames = 512;

struct ZoneCache {
  std::mutex mutex;
  std::optional<TimeZone> local;
  std::map<std::string, std::optional<TimeZone>, std::less<>> by_name;
};

ZoneCache &Cache() {
  static ZoneCache cache;
  return cache;
}

// The zone in the regular file at `path`, or none. Opening does not wait on a
// FIFO or device, and only regular files of a sane size are read.
std::optional<TimeZone> ReadZoneFile(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<TimeZone> zone;
  struct stat info{};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxZoneFileSize) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (n <= 0) {
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    if (have == bytes.size()) {
      zone = TimeZone::FromTzif(bytes);
    }
  }
  ::close(fd);
  return zone;
}

// The directory that relative zone names are read from, as the C library
// chooses it.
std::string ZoneDirectory() {
  const char *tzdir = std::getenv("TZDIR");
  return tzdir != nullptr && *tzdir != '\0' ? std::string(tzdir)
                                            : std::string(kDefaultZoneDirectory);
}

TimeZone Utc() { return TimeZone(LocalTimeType{0, false, "UTC"}); }

TimeZone ReadLocalTimeZone() {
  const char *tz = std::getenv("TZ");
  if (tz == nullptr) {
    std::optional<TimeZone> zone = ReadZoneFile(kLocalZoneFile);
    return zone ? std::move(*zone) : Utc();
  }
  std::string_view value(tz);
  if (value.starts_with(':')) {
    value.remove_prefix(1);
  }
  if (value.empty()) {
    return Utc();
  }
  const std::string path =
      value.starts_with('/') ? std::string(value) : ZoneDirectory() + "/" + std::string(value);
  if (std::optional<TimeZone> zone = ReadZoneFile(path)) {
    return std::move(*zone);
  }
  if (std::optional<PosixTzRule> rule = PosixTzRule::Parse(value)) {
    return TimeZone(std::move(*rule));
  }
  return TimeZone(LocalTimeType{0, false, ""});
}

// Whether `name` is a relative path of plain parts: letters, digits, '_', '+',
// '-' and '.', no part empty, "." or "..". Only such names are joined to a
// zoneinfo directory.
bool IsPlainZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255) {
    return false;
  }
  std::size_t part_start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      const std::string_view part = name.substr(part_start, i - part_start);
      if (part.empty() || part == "." || part == "..") {
        return false;
      }
      part_start = i + 1;
      continue;
    }
    const char c = name[i];
    const bool plain = IsAsciiAlnum(c) || c == '_' || c == '+' || c == '-' || c == '.';
    if (!plain) {
      return false;
    }
  }
  return true;
}

std::optional<TimeZone> ReadNamedZone(std::string_view name) {
  const std::string tzdir = ZoneDirectory();
  if (std::optional<TimeZone> zone = ReadZoneFile(tzdir + "/" + std::string(name))) {
    return zone;
  }
  if (tzdir != kDefaultZoneDirectory) {
    return ReadZoneFile(std::string(kDefaultZoneDirectory) + "/" + std::string(name));
  }
  return std::nullopt;
}

} // namespace

const TimeZone &LocalTimeZone() {
  ZoneCache &cache = Cache();
  const std::lock_guard lock(cache.mutex);
  if (!cache.local) {
    cache.local = ReadLocalTimeZone();
  }
  return *cache.local;
}

const TimeZone *FindTimeZone(std::string_view name) {
  if (!IsPlainZoneName(name)) {
    return nullptr;
  }
  ZoneCache &cache = Cache();
  const std::lock_guard lock(cache.mutex);
  auto found = cache.by_name.find(name);
  if (found == cache.by_name.end()) {
    std::optional<TimeZone> zone = ReadNamedZone(name);
    if (cache.by_name.size() >= kMaxCachedNames && !zone) {
      return nullptr;
    }
    found = cache.by_name.emplace(std::string(name), std::move(zone)).first;
  }
  return found->second ? &*found->second : nullptr;
}

void ResetTimeZoneCachesForTesting() {
  ZoneCache &cache = Cache();
  const std::lock_guard lock(cache.mutex);
  cache.local.reset();
  cache.by_name.clear();
}
