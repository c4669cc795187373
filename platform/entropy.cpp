#include "platform/entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

namespace {

// The kernel's generator; /dev/urandom where the call itself is missing.
bool systemSource(void* out, std::size_t size) {
  auto* at = static_cast<unsigned char*>(out);
  std::size_t left = size;
  while (left > 0) {
    ssize_t got = getrandom(at, left, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    at += got;
    left -= static_cast<std::size_t>(got);
  }
  if (left == 0) return true;
  std::FILE* device = std::fopen("/dev/urandom", "rb");
  if (!device) return false;
  bool whole = std::fread(at, 1, left, device) == left;
  std::fclose(device);
  return whole;
}

HostEntropySource gSource = nullptr;

}  // namespace

bool hostSecureRandom(void* out, std::size_t size) {
  if (size == 0) return true;
  return gSource ? gSource(out, size) : systemSource(out, size);
}

void hostSetEntropySource(HostEntropySource source) { gSource = source; }
