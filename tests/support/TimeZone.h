// Setting the local time zone for the length of one test.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace testsupport {

// Sets TZ to `zone` (e.g. "UTC", or "XYZ-14" which needs no zone files) and
// restores the previous value, or its absence, when it goes.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = ::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace testsupport
