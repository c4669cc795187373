#include "tests/support/png_read.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

std::vector<uint32_t> readPng(const std::string& path, int& width, int& height) {
  std::vector<uint8_t> b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  if (b.size() < 24) return {};
  auto be = [&](size_t at) { return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3]; };
  width = static_cast<int>(be(16));
  height = static_cast<int>(be(20));
  std::vector<uint8_t> packed;
  for (size_t at = 8; at + 8 <= b.size();) {
    uint32_t len = be(at);
    if (at + 12 + len > b.size()) return {};
    if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) packed.insert(packed.end(), b.begin() + at + 8, b.begin() + at + 8 + len);
    at += 12 + len;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(height) * (1 + 3 * width));
  uLongf rawLen = raw.size();
  if (uncompress(raw.data(), &rawLen, packed.data(), packed.size()) != Z_OK) return {};
  std::vector<uint32_t> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &raw[static_cast<size_t>(y) * (1 + 3 * width) + 1 + 3 * x];
      out.push_back(p[0] | p[1] << 8 | p[2] << 16);
    }
  return out;
}
