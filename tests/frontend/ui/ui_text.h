// The toolkit's text is 16-bit characters as unsigned shorts; the tests
// write theirs as char16_t literals.
#pragma once

#include <string>

inline const unsigned short* us(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }
inline const unsigned short* us(const std::u16string& s) { return reinterpret_cast<const unsigned short*>(s.c_str()); }
// A null text reads as empty.
inline std::u16string str(const unsigned short* s) {
  return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}
