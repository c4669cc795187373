// Test helpers for the host layer's debug print and fatal stop.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/log.h"

// Thrown by the test stop hook, carrying the exact line the game printed.
struct FatalStop : std::runtime_error {
  explicit FatalStop(const std::string& line) : std::runtime_error(line), line(line) {}
  std::string line;
};

// Collects everything printed through the debug print while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }
  bool contains(const std::string& s) const { return text_.find(s) != std::string::npos; }

 private:
  std::string text_;
  HostLogSink previous_;
};

// Runs the statement and returns the fatal line it stopped with; fails the
// test (returns "") when it did not stop.
#define CAPTURE_FATAL(stmt)                                   \
  ([&]() -> std::string {                                     \
    try {                                                     \
      stmt;                                                   \
    } catch (const FatalStop& stop__) {                       \
      return stop__.line;                                     \
    }                                                         \
    ADD_FAILURE() << "expected a fatal stop from: " #stmt;    \
    return std::string();                                     \
  }())
