// The front end's colours: four bytes red, green, blue, alpha, and the same
// in four floats from 0 to 1.
#pragma once

#include <cstdint>

struct VIColor32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;

  VIColor32() = default;
  VIColor32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const VIColor32 &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct VIColor32F {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

  VIColor32F() = default;
  VIColor32F(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const VIColor32F &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

static_assert(sizeof(VIColor32) == 4);
static_assert(sizeof(VIColor32F) == 16);
