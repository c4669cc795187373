#include "tests/support/host_capture.h"

LogCapture::LogCapture() {
  previous_ = hostSetLogSink([this](std::string_view s) { text_.append(s.data(), s.size()); });
}

LogCapture::~LogCapture() { hostSetLogSink(previous_); }
