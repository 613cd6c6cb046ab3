// Process-wide state a test sets for its own span and that is put back as it was
// when the span ends, however it ends (a failed ASSERT returns early).
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "afx/backend.h"

namespace testing_support {

// The time zone (TZ) that local time follows: a zone name ("Europe/Berlin") or
// a rule ("CET-1CEST,M3.5.0,M10.5.0/3"), which needs no zone database.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The resource table the framework loads templates, strings and icons from.
class ScopedResourceTable {
 public:
  explicit ScopedResourceTable(const layer::rc::ResourceTable* table) : previous_(afx::SetResourceTable(table)) {}
  ~ScopedResourceTable() { afx::SetResourceTable(previous_); }
  ScopedResourceTable(const ScopedResourceTable&) = delete;
  ScopedResourceTable& operator=(const ScopedResourceTable&) = delete;

 private:
  const layer::rc::ResourceTable* previous_;
};

}  // namespace testing_support
