#include "frontend/ee_support_dll/viicon.h"

#include <cstring>

#include "frontend/core/base/vibytes.h"

namespace {

void putInts(unsigned char* at, int a, int b, int c, int d) {
  VIStoreLE<int32_t>(at, a);
  VIStoreLE<int32_t>(at + 4, b);
  VIStoreLE<int32_t>(at + 8, c);
  VIStoreLE<int32_t>(at + 12, d);
}

void putFloats(unsigned char* at, float a, float b, float c, float d) {
  VIStoreLE<float>(at, a);
  VIStoreLE<float>(at + 4, b);
  VIStoreLE<float>(at + 8, c);
  VIStoreLE<float>(at + 12, d);
}

// Full-width forms of the printable characters that are neither digits nor
// letters, from space (32) to "~" (126).
struct Punct {
  char c;
  unsigned short code;
};
const Punct kPunct[] = {
    {' ', 0x8140},  {'!', 0x8149}, {'"', 0x8168}, {'#', 0x8194}, {'$', 0x8190}, {'%', 0x8193},
    {'&', 0x8195},  {'\'', 0x8166}, {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B},
    {',', 0x8143},  {'-', 0x817C}, {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147},
    {'<', 0x8171},  {'=', 0x8181}, {'>', 0x8172}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D},
    {'\\', 0x818F}, {']', 0x816E}, {'^', 0x814F}, {'_', 0x8151}, {'`', 0x8165}, {'{', 0x816F},
    {'|', 0x8162},  {'}', 0x8170}, {'~', 0x8150},
};

}  // namespace

VIIconDefinition::VIIconDefinition() {
  std::memset(m_sys, 0, sizeof m_sys);
  std::memcpy(m_sys, "PS2D", 4);
  VIStoreLE<int32_t>(m_sys + 12, 80);  // background transparency
  putInts(m_sys + 16, 0, 0, 64, 128);
  putInts(m_sys + 32, 0, 0, 64, 128);
  putInts(m_sys + 48, 0, 0, 0, 128);
  putInts(m_sys + 64, 0, 0, 0, 128);
  putFloats(m_sys + 80, -1.0f, 0.0f, 0.0f, 1.0f);
  putFloats(m_sys + 96, 0.0f, -1.0f, 0.0f, 1.0f);
  putFloats(m_sys + 112, 0.0f, 0.0f, -1.0f, 1.0f);
  putFloats(m_sys + 128, 0.0f, 0.0f, 0.0f, 0.0f);
  putFloats(m_sys + 144, 0.65f, 0.65f, 0.65f, 0.65f);
  putFloats(m_sys + 160, 0.0f, 0.0f, 0.0f, 0.0f);
  putFloats(m_sys + 176, 0.65f, 0.65f, 0.65f, 0.65f);
}

unsigned short VIIconDefinition::Ascii2Sjis(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned short>(0x824F + (c - '0'));
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned short>(0x8260 + (c - 'A'));
  if (c >= 'a' && c <= 'z') return static_cast<unsigned short>(0x8281 + (c - 'a'));
  for (const Punct& p : kPunct) {
    if (p.c == c) return p.code;
  }
  return 0;
}

void VIIconDefinition::AsciiString2Sjis(const char* text, unsigned short* out) {
  // Each code is stored high byte first, whatever the host's order.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
  int i = 0;
  for (; text[i]; ++i) {
    unsigned short code = Ascii2Sjis(text[i]);
    bytes[2 * i] = static_cast<unsigned char>(code >> 8);
    bytes[2 * i + 1] = static_cast<unsigned char>(code);
  }
  bytes[2 * i] = 0;
  bytes[2 * i + 1] = 0;
}

int VIIconDefinition::SetTitle(const char* title) {
  if (!title) return -1;
  int length = static_cast<int>(std::strlen(title));
  int feeds = 0, feedAt = -1;
  for (int i = 0; i < length; ++i) {
    if (title[i] == '\n') {
      ++feeds;
      if (feedAt < 0) feedAt = i;
    }
  }
  if (feeds > 1 || (feeds == 1 && feedAt >= 17)) return -1;
  char joined[34];
  int breakOffset;
  if (feeds == 0) {
    if (length >= 33) return -1;
    std::memcpy(joined, title, static_cast<size_t>(length) + 1);
    breakOffset = 32;
  } else {
    if (length >= 34) return -1;
    std::memcpy(joined, title, static_cast<size_t>(feedAt));
    std::memcpy(joined + feedAt, title + feedAt + 1, static_cast<size_t>(length - feedAt));
    breakOffset = 2 * feedAt;
  }
  unsigned short converted[kTitleBytes / 2];
  AsciiString2Sjis(joined, converted);
  std::memset(m_sys + kTitleOffset, 0, kTitleBytes);
  std::memcpy(m_sys + kTitleOffset, converted, (std::strlen(joined) + 1) * 2);
  VIStoreLE<uint16_t>(m_sys + 6, static_cast<uint16_t>(breakOffset));
  return 0;
}

void VIIconDefinition::SetIcon(const void* data, int size) {
  m_iconData = data;
  m_iconSize = size;
  for (int field = 0; field < 3; ++field) {
    unsigned char* name = m_sys + 260 + field * kIconNameBytes;
    std::memset(name, 0, kIconNameBytes);
    std::memcpy(name, kIconName, std::strlen(kIconName));
  }
}

// ---- the list icon ------------------------------------------------------------------

namespace {

// Layout: a 20-byte header {0x00010000, shapes, texture type, 1.0f, vertex
// count}; per vertex the position of each shape, a normal, a texture
// coordinate and a colour (24 bytes with one shape); a 20-byte animation
// header and one frame of two keys; a 128 x 128 texture of 16-bit texels.
constexpr int kIconVertices = 3558;  // 98 boxes and an open box: 1,186 triangles
constexpr int kTextureBytes = 128 * 128 * 2;

void putS16x4(unsigned char*& p, int a, int b, int c, int d) {
  VIStoreLE<int16_t>(p, static_cast<int16_t>(a));
  VIStoreLE<int16_t>(p + 2, static_cast<int16_t>(b));
  VIStoreLE<int16_t>(p + 4, static_cast<int16_t>(c));
  VIStoreLE<int16_t>(p + 6, static_cast<int16_t>(d));
  p += 8;
}

void buildListIcon(unsigned char* icon) {
  unsigned char* p = icon;
  VIStoreLE<uint32_t>(p, 0x00010000);
  VIStoreLE<uint32_t>(p + 4, 1);
  VIStoreLE<uint32_t>(p + 8, 0x07);  // texture stored whole, uncompressed
  VIStoreLE<float>(p + 12, 1.0f);
  VIStoreLE<uint32_t>(p + 16, kIconVertices);
  p += 20;
  // A box of six faces, two triangles each; stacked boxes shrink upwards.
  static const int kFaces[6][4][3] = {
      {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},      {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
      {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},      {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
      {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},      {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
  };
  static const int kNormals[6][3] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
  static const int kCorner[6] = {0, 1, 2, 0, 2, 3};
  for (int v = 0; v < kIconVertices; ++v) {
    int box = v / 36, face = (v % 36) / 6, corner = kCorner[v % 6];
    const int* at = kFaces[face][corner];
    int half = 1024 - box * 8;
    int lift = box * 96;
    putS16x4(p, at[0] * half, at[1] * half / 4 - lift, at[2] * half, 0);
    putS16x4(p, kNormals[face][0] * 4096, kNormals[face][1] * 4096, kNormals[face][2] * 4096, 0);
    VIStoreLE<int16_t>(p, static_cast<int16_t>((at[0] + 1) * 2048));
    VIStoreLE<int16_t>(p + 2, static_cast<int16_t>((at[1] + 1) * 2048));
    p += 4;
    p[0] = static_cast<unsigned char>(0x60 + box);
    p[1] = 0x50;
    p[2] = static_cast<unsigned char>(0xC0 - box);
    p[3] = 0x80;
    p += 4;
  }
  VIStoreLE<uint32_t>(p, 0x01);
  VIStoreLE<uint32_t>(p + 4, 1);
  VIStoreLE<float>(p + 8, 1.0f);
  VIStoreLE<uint32_t>(p + 12, 0);
  VIStoreLE<uint32_t>(p + 16, 1);
  p += 20;
  VIStoreLE<uint32_t>(p, 0);
  VIStoreLE<uint32_t>(p + 4, 2);
  VIStoreLE<uint32_t>(p + 8, 1);
  VIStoreLE<uint32_t>(p + 12, 1);
  VIStoreLE<float>(p + 16, 0.0f);
  VIStoreLE<float>(p + 20, 1.0f);
  VIStoreLE<float>(p + 24, 1.0f);
  VIStoreLE<float>(p + 28, 1.0f);
  p += 32;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      int r = x / 4, g = y / 4, b = ((x ^ y) & 16) ? 24 : 8;
      VIStoreLE<uint16_t>(p, static_cast<uint16_t>(0x8000 | (b << 10) | (g << 5) | r));
      p += 2;
    }
  }
}

static_assert(20 + kIconVertices * 24 + 20 + 32 + kTextureBytes == kVIListIconBytes,
              "the list icon's layout fills its size");

}  // namespace

const unsigned char* VIListIcon() {
  static const unsigned char* icon = [] {
    static unsigned char bytes[kVIListIconBytes];
    buildListIcon(bytes);
    return bytes;
  }();
  return icon;
}
