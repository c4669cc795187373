// The pipe protocol between the multi-console harness (the test process,
// which holds the one wire all consoles share) and each console process
// (tests/gamecore/net/runner/netconsole.cpp).
//
// Once a console's network comes up the two take strict turns, one field
// each: the test sends TURN with the datagrams that reached the console's
// connections, the console runs one field and answers REPORT with what its
// network stack did in it (connections opened and closed, datagrams sent)
// and the hash of its synchronised state after every real frame it ran.
// Every message is {u32 kind, u32 payload bytes, payload}, little-endian.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace harness {

enum : uint32_t { kTurn = 1, kReport = 2 };
// Events inside a report.
enum : uint8_t { kOpen = 1, kClose = 2, kSend = 3 };

constexpr int kBasePort = 40000;  // connections opened on "any port" get kBasePort + id

// A console's address on the shared wire: 10.0.0.(index + 1).
inline void consoleAddress(int index, uint8_t out[4]) {
  out[0] = 10;
  out[1] = 0;
  out[2] = 0;
  out[3] = static_cast<uint8_t>(index + 1);
}

class Writer {
 public:
  void u8(uint8_t v) { bytes.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  std::vector<uint8_t> bytes;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  bool more() const { return at_ < n_; }
  uint8_t u8() { return need(1) ? p_[at_++] : 0; }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p_[at_ + i]) << (8 * i);
    at_ += 4;
    return v;
  }
  const uint8_t* raw(size_t n) {
    if (!need(n)) return nullptr;
    const uint8_t* r = p_ + at_;
    at_ += n;
    return r;
  }

 private:
  bool need(size_t n) {
    if (at_ + n > n_) ok_ = false;
    return ok_;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Whole-message I/O on a file descriptor; false when the other side is gone.

namespace detail {

inline bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

inline bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace detail

inline bool writeMessage(int fd, uint32_t kind, const std::vector<uint8_t>& payload) {
  Writer head;
  head.u32(kind);
  head.u32(static_cast<uint32_t>(payload.size()));
  return detail::writeAll(fd, head.bytes.data(), head.bytes.size()) && detail::writeAll(fd, payload.data(), payload.size());
}

inline bool readMessage(int fd, uint32_t* kind, std::vector<uint8_t>* payload) {
  uint8_t head[8];
  if (!detail::readAll(fd, head, sizeof head)) return false;
  Reader r(head, sizeof head);
  *kind = r.u32();
  const uint32_t n = r.u32();
  if (n > (64u << 20)) return false;
  payload->resize(n);
  return detail::readAll(fd, payload->data(), n);
}


}  // namespace harness
