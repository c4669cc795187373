// 16-bit text helpers for the front-end core tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A terminated 16-bit copy of a UTF-16 literal.
inline std::vector<unsigned short> W(std::u16string_view s) {
  std::vector<unsigned short> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// The 16-bit text before the terminator.
inline std::u16string U(const unsigned short* p) {
  std::u16string s;
  while (*p) s.push_back(static_cast<char16_t>(*p++));
  return s;
}
