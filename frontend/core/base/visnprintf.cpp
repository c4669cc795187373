// The front end's printf-style engine. It parses each conversion itself and
// hands only numbers to the C library, whose text it copies into the output
// (widened through the code page for 16-bit output).
#include <cstdio>
#include <cstring>

#include "frontend/core/base/viassert.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "platform/image.h"

namespace {

constexpr int kSpecSize = 64;     // a gathered specification, terminator included
constexpr int kNumberSize = 64;   // the text of one number, terminator included
// Widths and precisions above this cannot change the first 63 characters of
// a number's text, so they are capped before the C library sees them.
constexpr int kFieldCap = 1000;

bool isConversion(char c) { return c && std::strchr("cCdiIouxXeEfgGnpsSh%", c) != nullptr; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Appends the decimal form of v (0..kFieldCap) to out at *len.
void appendNumber(char* out, int* len, int v) {
  char digits[8];
  int n = std::snprintf(digits, sizeof digits, "%d", v);
  std::memcpy(out + *len, digits, static_cast<size_t>(n));
  *len += n;
}

int readField(const char* spec, int* i) {
  long v = 0;
  while (isDigit(spec[*i])) {
    if (v <= kFieldCap) v = v * 10 + (spec[*i] - '0');
    ++*i;
  }
  return v > kFieldCap ? kFieldCap : static_cast<int>(v);
}

// Rewrites a gathered number specification into one the C library reads
// with exactly one argument of the conversion's type: flags kept, widths and
// precisions capped ('*' takes its int from the arguments, as in C), length
// modifiers and stray characters dropped.
void cleanSpec(const char* spec, char conv, va_list* ap, char* out) {
  int len = 0;
  out[len++] = '%';
  int i = 1;
  while (spec[i] && std::strchr("-+ #0", spec[i])) out[len++] = spec[i++];
  if (spec[i] == '*') {
    ++i;
    int w = va_arg(*ap, int);
    if (w < 0) {
      out[len++] = '-';
      w = w == -2147483647 - 1 ? kFieldCap : -w;
    }
    appendNumber(out, &len, w > kFieldCap ? kFieldCap : w);
  } else if (isDigit(spec[i])) {
    appendNumber(out, &len, readField(spec, &i));
  }
  if (spec[i] == '.') {
    ++i;
    if (spec[i] == '*') {
      ++i;
      int p = va_arg(*ap, int);
      if (p >= 0) {  // a negative precision counts as none, as in C
        out[len++] = '.';
        appendNumber(out, &len, p > kFieldCap ? kFieldCap : p);
      }
    } else {
      out[len++] = '.';
      appendNumber(out, &len, readField(spec, &i));
    }
  }
  out[len++] = conv;
  out[len] = '\0';
}

template <typename T>
class Output {
 public:
  Output(T* dst, int count) : dst_(dst), count_(count) {}
  bool full() const { return n_ + 1 >= count_; }
  void put(T c) {
    if (n_ + 1 < count_) dst_[n_++] = c;
  }
  // A byte of 8-bit text: as is for 8-bit output, through the code page for
  // 16-bit output.
  void putByte(char b) {
    if constexpr (sizeof(T) == 1) {
      put(b);
    } else {
      put(VIString::char8to16(b));
    }
  }
  void putText(const char* s) {
    for (; *s && !full(); ++s) putByte(*s);
  }
  void putUnit(unsigned short u) {
    if constexpr (sizeof(T) == 1) {
      // Only units that come back unchanged from a signed 8-bit byte survive.
      char b = VIString::char16to8(u);
      put(static_cast<int>(static_cast<signed char>(b)) == static_cast<int>(u) ? b : '?');
    } else {
      put(u);
    }
  }
  void finish() { dst_[n_] = 0; }
  int written() const { return n_; }

 private:
  T* dst_;
  int count_;
  int n_ = 0;
};

const char kHexDigits[] = "0123456789ABCDEF";
const unsigned short kNull16[] = {'(', 'n', 'u', 'l', 'l', ')', 0};

}  // namespace

template <typename T>
void VI_vsnprintf(T* dst, int size, const T* fmt, va_list args, bool allowCount) {
  int dstCount = sizeof(T) == 1 ? size : (size < 0 ? 0 : size / 2);
  if (dstCount <= 0) _VIAssert("DstCount > 0", __FILE__, __LINE__);

  va_list ap;
  va_copy(ap, args);
  Output<T> out(dst, dstCount);
  const T* f = fmt;
  while (!out.full() && *f) {
    if (*f != '%') {
      out.put(*f++);
      continue;
    }
    char spec[kSpecSize];
    int len = 0;
    spec[len++] = '%';
    ++f;
    char conv = 0;
    while (!conv) {
      if (*f == 0 || len >= kSpecSize - 1) {
        // A specification that never ends stops the output here.
        out.finish();
        va_end(ap);
        return;
      }
      char c = charTto8(*f++);
      spec[len++] = c;
      if (isConversion(c)) conv = c;
    }
    spec[len] = '\0';

    char clean[kSpecSize + 16];
    char number[kNumberSize];
    number[0] = '\0';
    switch (conv) {
      case '%':
        out.put(static_cast<T>('%'));
        break;
      case 'c':
      case 'C': {
        int v = va_arg(ap, int);
        if constexpr (sizeof(T) == 1) {
          out.put(static_cast<char>(v & 0xFF));
        } else {
          out.put(static_cast<unsigned short>(v & 0xFFFF));
        }
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        cleanSpec(spec, conv, &ap, clean);
        std::snprintf(number, sizeof number, clean, va_arg(ap, int));
        out.putText(number);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        cleanSpec(spec, conv, &ap, clean);
        std::snprintf(number, sizeof number, clean, va_arg(ap, double));
        out.putText(number);
        break;
      case 'p':
        cleanSpec(spec, conv, &ap, clean);
        std::snprintf(number, sizeof number, clean, va_arg(ap, void*));
        out.putText(number);
        break;
      case 'I':
        std::snprintf(number, sizeof number, "%lli", va_arg(ap, long long));
        out.putText(number);
        break;
      case 'n': {
        int* where = va_arg(ap, int*);
        if (allowCount && where) *where = out.written();
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        out.putText(s ? s : "(null)");
        break;
      }
      case 'S': {
        const unsigned short* s = va_arg(ap, const unsigned short*);
        for (s = s ? s : kNull16; *s && !out.full(); ++s) out.putUnit(*s);
        break;
      }
      case 'h': {
        const auto* p = va_arg(ap, const unsigned char*);
        int count = va_arg(ap, int);
        for (int i = 0; p && i < count && !out.full(); ++i) {
          out.putByte(kHexDigits[p[i] >> 4]);
          out.putByte(kHexDigits[p[i] & 15]);
          if ((i + 1) % 4 == 0 && i + 1 != count) out.putByte(' ');
        }
        break;
      }
    }
  }
  out.finish();
  va_end(ap);
}

template void VI_vsnprintf<char>(char*, int, const char*, va_list, bool);
template void VI_vsnprintf<unsigned short>(unsigned short*, int, const unsigned short*, va_list,
                                           bool);

// %n stores only for formats written in the program; text from string tables,
// pages or the network can never make the formatter write through a pointer.

void VIString::vsnprintf(char* dst, int size, const char* fmt, va_list args) {
  VI_vsnprintf<char>(dst, size, fmt, args, hostIsProgramConstant(fmt));
}

void VIString::snprintf(char* dst, int size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VI_vsnprintf<char>(dst, size, fmt, args, hostIsProgramConstant(fmt));
  va_end(args);
}

void VIString::vsnprintf16(unsigned short* dst, int size, const unsigned short* fmt,
                           va_list args) {
  VI_vsnprintf<unsigned short>(dst, size, fmt, args, hostIsProgramConstant(fmt));
}

void VIString::snprintf16(unsigned short* dst, int size, const unsigned short* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VI_vsnprintf<unsigned short>(dst, size, fmt, args, hostIsProgramConstant(fmt));
  va_end(args);
}

void VIString::vsnprintf16(unsigned short* dst, int size, const char* fmt, va_list args) {
  // The 8-bit format is widened into a temporary copy first; short formats
  // stay on the stack.
  unsigned short local[256];
  unsigned units = static_cast<unsigned>(std::strlen(fmt)) + 1;
  unsigned short* wide = local;
  if (units > sizeof local / sizeof local[0]) {
    wide = static_cast<unsigned short*>(VIMemAlloc(units * 2));
  }
  static const unsigned short kEmpty[] = {0};
  if (wide) str8to16(wide, units * 2, fmt);
  VI_vsnprintf<unsigned short>(dst, size, wide ? wide : kEmpty, args,
                               hostIsProgramConstant(fmt));
  if (wide != local) VIMemFree(wide);
}

void VIString::snprintf16(unsigned short* dst, int size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vsnprintf16(dst, size, fmt, args);
  va_end(args);
}
