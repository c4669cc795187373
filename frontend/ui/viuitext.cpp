// Text inside framed windows: measuring and drawing lines with inline codes,
// and breaking text into the rows of a box.
#include <cstring>

#include "frontend/core/render/viraster.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viuiwindow.h"

namespace {

constexpr VIAlphaBlendMode kIconBlend = VIAlphaBlendAlpha;

enum class IconAlpha { Open, Pulse, InversePulse };

// An inline code that draws a piece. Styled codes take their piece and top
// from the window's style and are left out (their room kept) in windows of
// other styles; the pointers are the same in every style.
struct InlineIcon {
  unsigned short code;
  bool styled;
  VIUITexId pieceStyle0;
  VIUITexId pieceStyle12;
  int topStyle0;   // y of the piece's top relative to the line's centre
  int topStyle12;
  int advance;
  unsigned int mirror;
  IconAlpha alpha;
};

constexpr unsigned int kMirrorX = VIRaster::kBlitMirrorX;
constexpr unsigned int kMirrorY = VIRaster::kBlitMirrorY;

constexpr InlineIcon kIcons[] = {
    {'7', true, 185, 191, -6, -7, 32, 0, IconAlpha::Open},
    {'&', true, 186, 192, -6, -7, 32, 0, IconAlpha::Open},
    {'8', true, 187, 193, -6, -7, 32, 0, IconAlpha::Open},
    {'*', true, 188, 194, -6, -7, 32, 0, IconAlpha::Open},
    {'9', true, 214, 218, -6, -7, 32, 0, IconAlpha::Open},
    {'(', true, 215, 219, -6, -7, 32, 0, IconAlpha::Open},
    {'A', true, 189, 195, -4, -4, 27, 0, IconAlpha::Open},
    {'a', true, 190, 196, -4, -4, 27, 0, IconAlpha::Open},
    {'t', true, 65, 69, -5, -5, 18, 0, IconAlpha::Open},
    {'x', true, 66, 70, -5, -5, 18, 0, IconAlpha::Open},
    {'s', true, 67, 71, -5, -5, 18, 0, IconAlpha::Open},
    {'c', true, 68, 72, -5, -5, 18, 0, IconAlpha::Open},
    {'z', true, 212, 216, -5, -5, 17, 0, IconAlpha::Open},
    {'Z', true, 212, 216, -5, -5, 17, kMirrorY, IconAlpha::Open},
    {'v', true, 213, 217, -5, -5, 17, 0, IconAlpha::Open},
    {'V', true, 213, 217, -5, -5, 17, kMirrorX, IconAlpha::Open},
    {'>', false, 89, 89, -6, -6, 16, 0, IconAlpha::Open},
    {'q', false, 89, 89, -6, -6, 16, 0, IconAlpha::Pulse},
    {'e', false, 89, 89, -6, -6, 16, 0, IconAlpha::InversePulse},
    {'<', false, 88, 88, -6, -6, 16, 0, IconAlpha::Open},
    {'w', false, 88, 88, -6, -6, 16, 0, IconAlpha::Pulse},
    {'r', false, 88, 88, -6, -6, 16, 0, IconAlpha::InversePulse},
    {'{', false, 128, 128, -6, -6, 12, 0, IconAlpha::Open},
    {'u', false, 128, 128, -6, -6, 12, 0, IconAlpha::Pulse},
    {'o', false, 128, 128, -6, -6, 12, 0, IconAlpha::InversePulse},
    {'}', false, 128, 128, -6, -6, 12, kMirrorX, IconAlpha::Open},
    {'y', false, 128, 128, -6, -6, 12, kMirrorX, IconAlpha::Pulse},
    {'i', false, 128, 128, -6, -6, 12, kMirrorX, IconAlpha::InversePulse},
};

const InlineIcon* iconOf(unsigned short code) {
  for (const InlineIcon& icon : kIcons)
    if (icon.code == code) return &icon;
  return nullptr;
}

constexpr unsigned short kCodeMark = '|';
constexpr unsigned short kCodeDim = '-';
constexpr unsigned short kCodeRestore = '+';
constexpr float kDimFactor = 0.3f;

int length16(const unsigned short* text, int limit) {
  int n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

}  // namespace

int VIUIWindow::fontWidth(const unsigned short* text) {
  return mUI ? mUI->Font().GetStringWidth(mUI->Raster(), mUI->Dictionary(), text) : 0;
}

int VIUIWindow::TextWidth(const unsigned short* text) {
  if (!text || !mUI) return 0;
  const int n = length16(text, kMeasuredChars);
  if (n >= kMeasuredChars) return 0;
  unsigned short plain[kMeasuredChars];
  int out = 0, icons = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] != kCodeMark) {
      plain[out++] = text[i];
      continue;
    }
    if (i + 1 >= n) break;  // a final "|" is dropped
    const unsigned short code = text[++i];
    if (code == kCodeMark) {
      plain[out++] = kCodeMark;
    } else if (const InlineIcon* icon = iconOf(code)) {
      icons += icon->advance;
    }
  }
  plain[out] = 0;
  return fontWidth(plain) + icons;
}

void VIUIWindow::DrawTextInternal(const unsigned short* text, int x, int y, const VIColor32F& colour,
                                  unsigned int flags) {
  if (!text || !mUI) return;
  float factor = 1.0f;
  // The pulse of the pulsing pointers, read once when the first is met.
  float pulse = -1.0f;
  const int shadow = static_cast<int>(flags & kTextShadow);
  unsigned short run[kLineChars];
  int length = 0;
  auto flush = [&] {
    if (length == 0) return;
    run[length] = 0;
    mUI->DrawCenteredStringEx(run, x, y, VIColor32F(colour.r, colour.g, colour.b, colour.a * factor), 1, shadow);
    x += fontWidth(run);
    length = 0;
  };
  for (int i = 0; text[i]; ++i) {
    unsigned short c = text[i];
    if (c == kCodeMark) {
      if (!text[i + 1]) break;
      c = text[++i];
      if (c != kCodeMark) {
        flush();
        if (c == kCodeDim) {
          factor = kDimFactor;
        } else if (c == kCodeRestore) {
          factor = colour.a;
        } else if (const InlineIcon* icon = iconOf(c)) {
          const bool drawn = !icon->styled || (mStyle >= 0 && mStyle <= 2);
          if (drawn) {
            const bool style0 = !icon->styled || mStyle == 0;
            float alpha = mOpenness;
            if (icon->alpha != IconAlpha::Open && pulse < 0.0f) pulse = TickPulse();
            if (icon->alpha == IconAlpha::Pulse) alpha = pulse;
            if (icon->alpha == IconAlpha::InversePulse) alpha = 1.0f - pulse;
            mUI->BlitEx(style0 ? icon->pieceStyle0 : icon->pieceStyle12,
                        VIVect2I(x, y + (style0 ? icon->topStyle0 : icon->topStyle12)), kIconBlend, alpha * factor,
                        icon->mirror);
          }
          x += icon->advance;
        }
        continue;
      }
    }
    if (c == 13) c = ' ';
    // A run longer than the line buffer (possible only for callers other
    // than the layout) is drawn in parts.
    if (length == kLineChars - 1) flush();
    run[length++] = c;
  }
  flush();
}

void VIUIWindow::CopyAsteriks(unsigned short* buffer, int size, int count) {
  const int n = count < size ? count : size;
  for (int i = 0; i < n; ++i) buffer[i] = '*';
}

void VIUIWindow::copyLine(unsigned short* line, const unsigned short* text, int from, int to, bool masked) {
  int n = to - from;
  if (n < 0) n = 0;
  if (n > kLineChars - 1) n = kLineChars - 1;
  if (masked)
    CopyAsteriks(line, kLineChars - 1, n);
  else
    std::memcpy(line, text + from, static_cast<size_t>(n) * sizeof *line);
  line[n] = 0;
}

void VIUIWindow::AppendEllipsis(unsigned short* line, int width) {
  if (!line || !mUI) return;
  const int dots = mUI->Font().GetStringWidth(mUI->Raster(), mUI->Dictionary(), "...");
  if (dots >= width) return;
  int n = length16(line, kLineChars - 1);
  // Room for the dots in the line buffer.
  if (n > kLineChars - 4) n = kLineChars - 4;
  line[n] = 0;
  // TextWidth of every start of the line, in one pass (measuring each
  // shorter line again would cost the square of its length): a character
  // adds its font width, a code its advance, and a "|" whose code is cut
  // off measures nothing. A character the font cannot measure makes the
  // font's part -1 from there on, as it does for the whole text.
  int widths[kLineChars];
  const VIFont::Measure font(mUI->Raster(), mUI->Dictionary());
  int plain = 0, icons = 0;
  bool unmeasured = false;
  auto measured = [&] { return (unmeasured ? -1 : plain) + icons; };
  auto addChar = [&](unsigned short c) {
    const unsigned short one[2] = {c, 0};
    const int w = font.StringWidth(one);
    if (w < 0)
      unmeasured = true;
    else
      plain += w;
  };
  widths[0] = measured();
  for (int i = 0; i < n;) {
    if (line[i] != kCodeMark) {
      addChar(line[i++]);
      widths[i] = measured();
      continue;
    }
    widths[i + 1] = measured();
    if (i + 1 >= n) break;
    const unsigned short code = line[i + 1];
    if (code == kCodeMark) {
      addChar(kCodeMark);
    } else if (const InlineIcon* icon = iconOf(code)) {
      icons += icon->advance;
    }
    i += 2;
    widths[i] = measured();
  }
  while (n > 0 && widths[n] + dots >= width) line[--n] = 0;
  line[n] = line[n + 1] = line[n + 2] = '.';
  line[n + 3] = 0;
}

void VIUIWindow::drawLine(const unsigned short* line, int left, int row, int width, const VIColor32F& colour,
                          unsigned int flags) {
  int x = left;
  if (flags & kTextCentred)
    x = left + width / 2 - TextWidth(line) / 2;
  else if (flags & kTextRight)
    x = left + width - TextWidth(line);
  DrawTextInternal(line, x, RowY(row), colour, flags);
}

int VIUIWindow::TextBox(const unsigned short* text, int x, int row, int width, int rows, const VIColor32F& colour,
                        unsigned int flags) {
  if (!text || !mUI) return 0;
  const bool counting = flags == kTextCount;
  if (!counting && (flags & kTextFramed)) DrawFrame(x, row, width, rows, flags);
  const int skip = counting ? 0 : static_cast<int>(flags >> kTextFirstLineShift);
  const bool masked = !counting && (flags & kTextMasked);
  const bool ellipsis = !counting && (flags & kTextEllipsis);
  const int left = Left() + x;
  const int limit = width - 8;

  unsigned short line[kLineChars];
  int start = 0, i = 0;
  int lastSpace = -1, lastFit = -1, previousWidth = 0;
  int laidOut = 0, drawn = 0;
  // TextWidth of the line so far, kept as the line grows: a character adds
  // its font width, a code its advance (the font's width of a text is the
  // sum of its characters'). openCode: the line ends in a "|" whose code
  // character has not come yet (measured as nothing).
  int lineWidth = 0;
  bool openCode = false;
  const VIFont::Measure font(mUI->Raster(), mUI->Dictionary());
  auto charWidth = [&](unsigned short c) { return font.CharacterWidth(c); };

  // The line in the buffer, with what follows it starting at `next`.
  auto emit = [&](int next) {
    if (ellipsis && drawn + 1 == rows && text[next]) AppendEllipsis(line, width);
    if (laidOut >= skip) {
      if (!counting) drawLine(line, left, row + drawn, width, colour, flags);
      ++drawn;
    }
    ++laidOut;
  };
  auto newLine = [&](int from) {
    start = i = from;
    lastSpace = lastFit = -1;
    lineWidth = 0;
    openCode = false;
  };

  while (text[i]) {
    if (text[i] == 10) {
      copyLine(line, text, start, i, masked);
      emit(i + 1);
      newLine(i + 1);
      if (drawn >= rows) return drawn;
      continue;
    }
    // A line that reached the buffer's end is cut there.
    const bool full = i - start >= kLineChars - 1;
    if (lineWidth < limit && !full) {
      if (lineWidth != previousWidth) lastFit = i;
      // A masked text is laid out as its stars: it has no spaces to break at.
      if (text[i] == ' ' && !masked) lastSpace = i;
      previousWidth = lineWidth;
      const unsigned short c = masked ? '*' : text[i];
      if (openCode) {
        if (c == kCodeMark)
          lineWidth += charWidth(kCodeMark);
        else if (const InlineIcon* icon = iconOf(c))
          lineWidth += icon->advance;
        openCode = false;
      } else if (c == kCodeMark) {
        openCode = true;
      } else {
        lineWidth += charWidth(c);
      }
      ++i;
      continue;
    }
    previousWidth = lineWidth;
    int next = lastSpace >= 0 ? lastSpace + 1 : lastFit;
    // A box too narrow for one character still takes one per line.
    if (next <= start) next = start + 1;
    copyLine(line, text, start, next, masked);
    emit(next);
    newLine(next);
    if (drawn >= rows) return drawn;
  }
  if (i == start || laidOut < skip) return drawn;
  if (counting) return drawn + 1;
  copyLine(line, text, start, i, masked);
  drawLine(line, left, row + drawn, width, colour, flags);
  return drawn + 1;
}

int VIUIWindow::TextBox(const unsigned short* text, int x, int row, int width, int rows, VIUICOLOR colour,
                        unsigned int flags) {
  return TextBox(text, x, row, width, rows, Color(colour), flags);
}

int VIUIWindow::Text(const unsigned short* text, int x, int row, const VIColor32F& colour, unsigned int flags) {
  const VIColor32F faded(colour.r, colour.g, colour.b, colour.a * fadeAlpha());
  return TextBox(text, x, row, 640, 1, faded, flags);
}

int VIUIWindow::Text(const unsigned short* text, int x, int row, VIUICOLOR colour, unsigned int flags) {
  return Text(text, x, row, Color(colour), flags);
}

int VIUIWindow::CountLines(const unsigned short* text, int width) {
  return TextBox(text, 0, 0, width, kCountedLines, VIUICOLOR_BLACK, kTextCount);
}
