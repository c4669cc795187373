/*
 * Draws interface pieces, text and untextured rectangles straight to the raster on each call, and
 * starts interface sounds. A textured piece goes from its table row to a sheet name, then to a
 * hashed path, then to the index the dictionary holds for it. Runs, bars, frames and tiled
 * rectangles compute positions from the row sizes and end in the same single-piece blit; a failed
 * piece turns the result to -1 while the rest are still drawn. Init supplies the raster, sound
 * device, dictionary and string tables these steps share; after Close a piece blit returns -1.
 */
#include "frontend/ui/viui.h"

#include <cstdio>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vilanguage.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/base/vistring.h"
#include "platform/log.h"

namespace {

// Names of sheets and sounds are at most 64 characters.
constexpr unsigned kNameBytes = 65;
// Labels given as 8-bit text are widened to at most 512 characters.
constexpr unsigned kLabelBytes = 2 * 513;

// The id is the hash of the whole path, so folder and extension are part of the key and not only
// the name. A null name is hashed as an empty one, and a path over 511 characters is cut before
// hashing.
unsigned int hashPath(const char* format, const char* name) {
  char path[512];
  std::snprintf(path, sizeof path, format, name ? name : "");
  return VIHashResourceID(path);
}

}  // namespace

unsigned int VIHashResourceID_Icon(const char* name) {
  return hashPath("P:\\studio\\fhps2\\Game_Assets\\UI\\%s.tga", name);
}

// Only the folder differs from VIHashResourceID_Icon, so the same file name gives a different key
// in each; use the function that matches where the art lives.
unsigned int VIHashResourceID_ItemIcon(const char* name) {
  return hashPath("P:\\studio\\fhps2\\Game_Assets\\Item_Icons\\%s.tga", name);
}

// ---- life cycle -------------------------------------------------------------------------

int VIUI::Init(VIRaster* raster, VISoundDevice* sound, VIDictionary* dictionary) {
  mRaster = raster;
  mSound = sound;
  mDictionary = dictionary;
  // The words are loaded first, and a failure at any table returns at once with the pointers and
  // the earlier tables still in place. The language column goes back to 0 only when all three
  // tables have loaded, so call SetLanguage after Init, not before.
  if (ReloadWords() != 0) return -1;
  int result = mTextureNames.Load("data\\textures.txt");
  if (result != 0) return result;
  result = mSoundNames.Load("data\\UISound.txt");
  if (result == 0) mLanguage = 0;
  return result;
}

int VIUI::ReloadWords() {
  // The old list is dropped before the new one is read, so a failed load leaves no words and
  // WordsLoaded() at 0 rather than the previous list. The default language picks the file, while
  // mLanguage picks the column within it.
  mWords.Unload();
  mWordsLoaded = 0;
  char name[64];
  std::snprintf(name, sizeof name, "data\\WORDS_%s.TXT", VILanguage::GetName(VILanguage::GetDefault()));
  if (mWords.Load(name) != 0) return -1;
  mWordsLoaded = 1;
  hostPrintf("WORDS.TXT read from memory card.\n");
  return 0;
}

void VIUI::Close() {
  mWords.Unload();
  mTextureNames.Unload();
  mSoundNames.Unload();
  mWordsLoaded = 0;
  // Clearing the pointers is what makes later calls harmless: Begin2D, sheetOf and the rectangle
  // methods test them and return -1. The language column and the font keep their state.
  mRaster = nullptr;
  mSound = nullptr;
  mDictionary = nullptr;
}

int VIUI::Begin2D() { return mRaster ? mRaster->Begin2D() : -1; }
int VIUI::End2D() { return mRaster ? mRaster->End2D() : -1; }

const unsigned short* VIUI::GetWord(int word) const { return mWords.GetString(word, mLanguage); }

// ---- pieces -----------------------------------------------------------------------------

int VIUI::sheetOf(const VIUITextureRow& row) const {
  if (!mRaster || !mDictionary) return -1;
  char name[kNameBytes];
  // The row's sheet number is an index into the texture names, read in the current language
  // column, so SetLanguage can change which art a piece uses. The lookup runs on every blit and
  // nothing is cached, so a sheet is found as soon as the dictionary has it.
  VIString::str16to8(name, sizeof name, mTextureNames.GetString(row.sheet, mLanguage));
  VIResourceType type;
  int index = -1;
  if (!mDictionary->Find(VIHashResourceID_Icon(name), type, index)) return -1;
  return index;
}

// The size is passed on unclamped. On sheet 1 the caller must keep it within the row's w by h, or
// the blit reads texels beyond the piece; that is why run() and BlitRect() crop their last tiles
// themselves.
int VIUI::pieceBlit(VIUITexId id, VIVect2I pos, VIVect2I size, VIAlphaBlendMode mode, float alpha,
                    unsigned int flags) {
  const VIUITextureRow& row = *GetUITexture(id);
  int sheet = sheetOf(row);
  if (sheet < 0) return -1;
  mRaster->Blit(sheet, flags, pos, VIVect2I(row.x, row.y), size, mode, alpha);
  return 0;
}

// Mode, alpha and flags all come from the table row; the BlitEx forms take them from the caller
// instead.
int VIUI::Blit(VIUITexId id, VIVect2I pos) {
  const VIUITextureRow& row = *GetUITexture(id);
  return pieceBlit(id, pos, VIVect2I(row.w, row.h), row.mode, row.alpha, row.flags);
}

int VIUI::Blit(VIUITexId id, VIVect2I pos, VIVect2I size) {
  const VIUITextureRow& row = *GetUITexture(id);
  // Each component is replaced by itself: for a 32 by 32 piece, a size of (-1, 10) draws 32 by 10,
  // the top ten rows.
  if (size.x == -1) size.x = row.w;
  if (size.y == -1) size.y = row.h;
  return pieceBlit(id, pos, size, row.mode, row.alpha, row.flags);
}

// The caller's flags replace the row's and are not combined with them, so a piece whose row
// mirrors it is drawn unmirrored unless the caller passes that flag again.
int VIUI::BlitEx(VIUITexId id, VIVect2I pos, VIAlphaBlendMode mode, float alpha, unsigned int flags) {
  const VIUITextureRow& row = *GetUITexture(id);
  return pieceBlit(id, pos, VIVect2I(row.w, row.h), mode, alpha, flags);
}

int VIUI::BlitEx(VIUITexId id, VIVect2I pos, VIVect2I size, VIAlphaBlendMode mode, float alpha,
                 unsigned int flags) {
  const VIUITextureRow& row = *GetUITexture(id);
  if (size.x == -1) size.x = row.w;
  if (size.y == -1) size.y = row.h;
  return pieceBlit(id, pos, size, mode, alpha, flags);
}

int VIUI::StretchBlitEx(VIUITexId id, VIVect2I pos, VIVect2I size, VIAlphaBlendMode mode, float alpha) {
  const VIUITextureRow& row = *GetUITexture(id);
  int sheet = sheetOf(row);
  if (sheet < 0) return -1;
  // The whole piece is scaled to the size, where the other piece blits crop. The flags are 0, so
  // the row's own flags have no effect, and -1 has no special meaning in the size.
  mRaster->StretchBlit(sheet, 0, pos, size, VIVect2I(row.x, row.y), VIVect2I(row.w, row.h), mode, alpha);
  return 0;
}

// VIUITexId is a plain int, so only the argument list separates this from the piece overloads: the
// first argument here is a path hash, not a table id. The cast restores the unsigned value the
// dictionary is searched with.
int VIUI::Blit(int resourceId, VIVect2I pos, VIAlphaBlendMode mode, float alpha, unsigned int flags) {
  if (!mRaster || !mDictionary) return -1;
  VIResourceType type;
  int index = -1;
  if (!mDictionary->Find(static_cast<unsigned int>(resourceId), type, index)) return -1;
  mRaster->Blit(index, flags, pos, mode, alpha);
  return 0;
}

int VIUI::Blit(int resourceId, VIVect2I pos, VIVect2I size, VIVect2I source, VIAlphaBlendMode mode, float alpha,
               unsigned int flags) {
  if (!mRaster || !mDictionary) return -1;
  VIResourceType type;
  int index = -1;
  if (!mDictionary->Find(static_cast<unsigned int>(resourceId), type, index)) return -1;
  // The source is the top-left texel to read from, and the size is used as given, with no -1
  // substitution.
  mRaster->Blit(index, flags, pos, source, size, mode, alpha);
  return 0;
}

// ---- composites -------------------------------------------------------------------------

// Pieces of the main sheet are laid end to end, the last one cropped; a
// piece of a separate sheet repeats by itself, so one blit covers the run.
int VIUI::run(VIVect2I pos, VIUITexId piece, int length, bool vertical, VIAlphaBlendMode mode, float alpha,
              unsigned int flags) {
  // A length of zero or less is a success that draws nothing. Bars and frames rely on this when
  // their end pieces already take up the whole extent.
  if (length < 1) return 0;
  const VIUITextureRow& row = *GetUITexture(piece);
  if (row.sheet != 1) {
    VIVect2I size = vertical ? VIVect2I(row.w, length) : VIVect2I(length, row.h);
    return pieceBlit(piece, pos, size, mode, alpha, flags);
  }
  int result = 0;
  const int step = vertical ? row.h : row.w;
  const int start = vertical ? pos.y : pos.x;
  const int end = start + length;
  // For a length of 70 at x 100 with a piece 32 wide, end is 170: whole pieces go at 100 and 132,
  // and the last at 164 is cropped to 6. The loop test is strict, so with a length of 64 the
  // second piece is left to the final blit, which therefore is never empty.
  int at = start;
  // A piece of no extent could never advance; it is drawn once, cropped.
  while (step > 0 && at + step < end) {
    VIVect2I p = vertical ? VIVect2I(pos.x, at) : VIVect2I(at, pos.y);
    // A failure is remembered but does not stop the run.
    if (pieceBlit(piece, p, VIVect2I(row.w, row.h), mode, alpha, flags) < 0) result = -1;
    at += step;
  }
  VIVect2I p = vertical ? VIVect2I(pos.x, at) : VIVect2I(at, pos.y);
  VIVect2I size = vertical ? VIVect2I(row.w, end - at) : VIVect2I(end - at, row.h);
  if (pieceBlit(piece, p, size, mode, alpha, flags) < 0) result = -1;
  return result;
}

int VIUI::BlitHorz(VIVect2I pos, VIUITexId piece, int length, VIAlphaBlendMode mode, float alpha,
                   unsigned int flags) {
  return run(pos, piece, length, false, mode, alpha, flags);
}

int VIUI::BlitVert(VIVect2I pos, VIUITexId piece, int length, VIAlphaBlendMode mode, float alpha,
                   unsigned int flags) {
  return run(pos, piece, length, true, mode, alpha, flags);
}

int VIUI::BlitRect(VIUITexId tile, VIVect2I pos, VIVect2I size, VIAlphaBlendMode mode, float alpha) {
  const VIUITextureRow& row = *GetUITexture(tile);
  if (row.sheet != 1) return pieceBlit(tile, pos, size, mode, alpha, 0);
  if (size.x <= 0 || size.y <= 0) return 0;
  const int right = pos.x + size.x;
  const int bottom = pos.y + size.y;
  const int w = row.w, h = row.h;
  // A tile without width or height would keep the loops below from ever advancing, so it gets a
  // single blit instead.
  if (w <= 0 || h <= 0) return pieceBlit(tile, pos, size, mode, alpha, 0);
  int result = 0;
  // Each cell is a whole tile except in the last column and the last row,
  // which take what is left; the rectangle is covered exactly once.
  for (int y = pos.y; y < bottom; y += h) {
    // With 32 by 32 tiles, a 50 by 40 rectangle takes four blits: columns of 32 and 18, rows of 32
    // and 8.
    const int ch = y + h < bottom ? h : bottom - y;
    for (int x = pos.x; x < right; x += w) {
      const int cw = x + w < right ? w : right - x;
      if (pieceBlit(tile, VIVect2I(x, y), VIVect2I(cw, ch), mode, alpha, 0) < 0) result = -1;
    }
  }
  return result;
}

int VIUI::bar(const unsigned short* text, VIColor32F colour, VIVect2I pos, VIUITexId leftCap, VIUITexId rightCap,
              unsigned int rightFlags, VIUITexId middle, int width, VIAlphaBlendMode mode, float alpha,
              unsigned int align, int shadow) {
  const VIUITextureRow& left = *GetUITexture(leftCap);
  const VIUITextureRow& right = *GetUITexture(rightCap);
  const VIUITextureRow& mid = *GetUITexture(middle);
  int result = 0;
  // The caps go flush to both ends and the middle fills what is left: with a width of 200 and caps
  // 16 wide, the right cap starts at 184 and the middle is 168 long from 16.
  if (pieceBlit(leftCap, pos, VIVect2I(left.w, left.h), mode, alpha, 0) < 0) result = -1;
  if (pieceBlit(rightCap, VIVect2I(pos.x + width - right.w, pos.y), VIVect2I(right.w, right.h), mode, alpha,
                rightFlags) < 0)
    result = -1;
  const VIVect2I midPos(pos.x + left.w, pos.y);
  const int midLength = width - (left.w + right.w);
  if (mid.sheet != 1) {
    if (pieceBlit(middle, midPos, VIVect2I(midLength, mid.h), mode, alpha, 0) < 0) result = -1;
  } else if (run(midPos, middle, midLength, false, mode, alpha, 0) < 0) {
    result = -1;
  }
  const int y = pos.y + mid.h / 2 - 3;
  // With align 1 the text is anchored just after the left cap, otherwise at the centre of the full
  // width, caps included. It is drawn last so that it lies over the middle, and its result is not
  // part of the one returned.
  const int x = align == 1 ? pos.x + left.w : pos.x + width / 2;
  DrawCenteredStringEx(text, x, y, colour, align, shadow);
  return result;
}

int VIUI::BlitBar(const unsigned short* text, VIColor32F colour, VIVect2I pos, VIUITexId cap, VIUITexId middle,
                  int width, VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow) {
  // One cap piece serves both ends: it is drawn as it is on the left and mirrored on the right.
  return bar(text, colour, pos, cap, cap, VIRaster::kBlitMirrorX, middle, width, mode, alpha, align, shadow);
}

int VIUI::BlitBar(const char* text, VIColor32F colour, VIVect2I pos, VIUITexId cap, VIUITexId middle, int width,
                  VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow) {
  // The buffer holds 513 units, 512 characters and the terminator, and its size is passed in
  // bytes. Null text gives a bar with an empty label.
  unsigned short wide[kLabelBytes / 2];
  VIString::str8to16(wide, sizeof wide, text ? text : "");
  return BlitBar(wide, colour, pos, cap, middle, width, mode, alpha, align, shadow);
}

int VIUI::BlitBar(int word, VIColor32F colour, VIVect2I pos, VIUITexId cap, VIUITexId middle, int width,
                  VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow) {
  return BlitBar(GetWord(word), colour, pos, cap, middle, width, mode, alpha, align, shadow);
}

int VIUI::BlitBar(const unsigned short* text, VIColor32F colour, VIVect2I pos, VIUITexId leftCap,
                  VIUITexId rightCap, VIUITexId middle, int width, VIAlphaBlendMode mode, float alpha,
                  unsigned int align, int shadow) {
  // The right cap gets no mirror flag here, so its art must already face the right way.
  return bar(text, colour, pos, leftCap, rightCap, 0, middle, width, mode, alpha, align, shadow);
}

int VIUI::BlitBar(const char* text, VIColor32F colour, VIVect2I pos, VIUITexId leftCap, VIUITexId rightCap,
                  VIUITexId middle, int width, VIAlphaBlendMode mode, float alpha, unsigned int align,
                  int shadow) {
  unsigned short wide[kLabelBytes / 2];
  VIString::str8to16(wide, sizeof wide, text ? text : "");
  return BlitBar(wide, colour, pos, leftCap, rightCap, middle, width, mode, alpha, align, shadow);
}

int VIUI::BlitBar(int word, VIColor32F colour, VIVect2I pos, VIUITexId leftCap, VIUITexId rightCap,
                  VIUITexId middle, int width, VIAlphaBlendMode mode, float alpha, unsigned int align,
                  int shadow) {
  return BlitBar(GetWord(word), colour, pos, leftCap, rightCap, middle, width, mode, alpha, align, shadow);
}

int VIUI::BlitVertBar(VIVect2I pos, VIUITexId top, VIUITexId bottom, VIUITexId middle, int length,
                      VIAlphaBlendMode mode, float alpha) {
  const VIUITextureRow& t = *GetUITexture(top);
  const VIUITextureRow& b = *GetUITexture(bottom);
  int result = 0;
  if (pieceBlit(top, pos, VIVect2I(t.w, t.h), mode, alpha, 0) < 0) result = -1;
  // For a length of 100 with ends 10 and 14 high, the middle covers 76 from 10 and the bottom
  // starts at 86. If the ends alone exceed the length, the middle is skipped and the ends overlap.
  if (run(VIVect2I(pos.x, pos.y + t.h), middle, length - t.h - b.h, true, mode, alpha, 0) < 0) result = -1;
  if (pieceBlit(bottom, VIVect2I(pos.x, pos.y + length - b.h), VIVect2I(b.w, b.h), mode, alpha, 0) < 0)
    result = -1;
  return result;
}

int VIUI::BlitFrame(VIVect2I pos, VIVect2I size, VIUIFrameParam frame, VIAlphaBlendMode mode, float alpha,
                    unsigned char withLeft) {
  if (size.x <= 0 || size.y <= 0) return 0;
  const auto& pc = frame.piece;
  const VIUITextureRow& tl = *GetUITexture(pc[VIUIFrameParam::TopLeft].id);
  const VIUITextureRow& tr = *GetUITexture(pc[VIUIFrameParam::TopRight].id);
  const VIUITextureRow& br = *GetUITexture(pc[VIUIFrameParam::BottomRight].id);
  const VIUITextureRow& bl = *GetUITexture(pc[VIUIFrameParam::BottomLeft].id);
  const VIVect2I p = pos;
  const VIVect2I q(pos.x + size.x, pos.y + size.y);
  int result = 0;
  auto note = [&result](int r) {
    if (r < 0) result = -1;
  };
  auto slot = [&pc](VIUIFrameParam::Slot s) { return pc[s]; };

  const VIUIFramePiece top = slot(VIUIFrameParam::Top);
  // Without the left side, the horizontal edges start at pos.x and take over the left corner's
  // width: at 200 wide with 16-wide corners, the top run is 184 long from 0 instead of 168 from
  // 16.
  if (withLeft)
    note(run(VIVect2I(p.x + tl.w, p.y), top.id, size.x - tl.w - tr.w, false, mode, alpha, top.flags));
  else
    note(run(VIVect2I(p.x, p.y), top.id, size.x - tr.w, false, mode, alpha, top.flags));

  const VIUIFramePiece bottom = slot(VIUIFrameParam::Bottom);
  // Edges are placed by the corners' sizes, not their own, so an edge piece has to be as thick as
  // the corners beside it to line up.
  const int by = q.y - bl.h;
  if (withLeft)
    note(run(VIVect2I(p.x + bl.w, by), bottom.id, size.x - bl.w - br.w, false, mode, alpha, bottom.flags));
  else
    note(run(VIVect2I(p.x, by), bottom.id, size.x - br.w, false, mode, alpha, bottom.flags));

  if (withLeft) {
    const VIUIFramePiece left = slot(VIUIFrameParam::Left);
    note(run(VIVect2I(p.x, p.y + tl.h), left.id, size.y - tl.h - bl.h, true, mode, alpha, left.flags));
  }
  const VIUIFramePiece right = slot(VIUIFrameParam::Right);
  note(run(VIVect2I(q.x - tr.w, p.y + tr.h), right.id, size.y - tr.h - br.h, true, mode, alpha, right.flags));

  auto corner = [&](VIUIFrameParam::Slot s, const VIUITextureRow& row, VIVect2I at) {
    note(pieceBlit(pc[s].id, at, VIVect2I(row.w, row.h), mode, alpha, pc[s].flags));
  };
  if (withLeft) corner(VIUIFrameParam::TopLeft, tl, p);
  corner(VIUIFrameParam::TopRight, tr, VIVect2I(q.x - tr.w, p.y));
  if (withLeft) corner(VIUIFrameParam::BottomLeft, bl, VIVect2I(p.x, q.y - bl.h));
  corner(VIUIFrameParam::BottomRight, br, VIVect2I(q.x - br.w, q.y - br.h));
  return result;
}

int VIUI::BlitFillFrame(VIVect2I pos, VIVect2I size, VIUIFrameParam frame, VIUITexId fill, VIAlphaBlendMode mode,
                        float alpha, unsigned char withLeft) {
  const VIUITextureRow& tl = *GetUITexture(frame.piece[VIUIFrameParam::TopLeft].id);
  const VIUITextureRow& br = *GetUITexture(frame.piece[VIUIFrameParam::BottomRight].id);
  // The fill goes first so that the frame lies over it. Its inset comes from the top-left and
  // bottom-right corners alone: a 200 by 100 frame with 16 by 16 corners is filled with 168 by 68.
  int result = BlitRect(fill, VIVect2I(pos.x + tl.w, pos.y + tl.h), VIVect2I(size.x - tl.w - br.w, size.y - tl.h - br.h),
                        mode, alpha);
  if (BlitFrame(pos, size, frame, mode, alpha, withLeft) < 0) result = -1;
  return result;
}

// count studs along one edge: spacing = extent / (count + 1); the first one
// at spacing - half its size, each further one spacing - half its size on.
int VIUI::studsAlong(VIVect2I start, bool vertical, int extent, int count, VIUITexId stud, unsigned int flags,
                     VIAlphaBlendMode mode, float alpha) {
  // A negative count would divide by zero at -1; it draws none.
  if (count < 1) return 0;
  const VIUITextureRow& row = *GetUITexture(stud);
  const int spacing = extent / (count + 1);
  const int half = vertical ? row.h / 2 : row.w / 2;
  int result = 0;
  int at = (vertical ? start.y : start.x);
  for (int i = 0; i < count; ++i) {
    // For an extent of 100 and 3 studs 10 wide, spacing is 25 and half is 5, which puts the studs
    // at 20, 40 and 60 from the start.
    at += spacing - half;
    VIVect2I p = vertical ? VIVect2I(start.x, at) : VIVect2I(at, start.y);
    if (pieceBlit(stud, p, VIVect2I(row.w, row.h), mode, alpha, flags) < 0) result = -1;
  }
  return result;
}

int VIUI::BlitStuddedFrame(VIVect2I pos, VIVect2I size, VIUIFrameParam frame, VIUIFrameParam studs,
                           int studsAcross, int studsDown, VIAlphaBlendMode mode, float alpha,
                           unsigned char withLeft) {
  int result = BlitFrame(pos, size, frame, mode, alpha, withLeft);
  if (size.x <= 0 || size.y <= 0) return result;
  auto note = [&result](int r) {
    if (r < 0) result = -1;
  };
  // Only the four edge slots of studs are read; its corner entries are ignored.
  const VIUIFramePiece top = studs.piece[VIUIFrameParam::Top];
  const VIUIFramePiece bottom = studs.piece[VIUIFrameParam::Bottom];
  const VIUIFramePiece left = studs.piece[VIUIFrameParam::Left];
  const VIUIFramePiece right = studs.piece[VIUIFrameParam::Right];
  note(studsAlong(pos, false, size.x, studsAcross, top.id, top.flags, mode, alpha));
  // The bottom and right studs are moved in by their own size, which keeps them flush with the
  // outer edge. Spacing is taken over the full side, corners included.
  note(studsAlong(VIVect2I(pos.x, pos.y + size.y - GetUITexture(bottom.id)->h), false, size.x, studsAcross,
                  bottom.id, bottom.flags, mode, alpha));
  if (withLeft) note(studsAlong(pos, true, size.y, studsDown, left.id, left.flags, mode, alpha));
  note(studsAlong(VIVect2I(pos.x + size.x - GetUITexture(right.id)->w, pos.y), true, size.y, studsDown, right.id,
                  right.flags, mode, alpha));
  return result;
}

int VIUI::BlitFillStuddedFrame(VIVect2I pos, VIVect2I size, VIUIFrameParam frame, VIUIFrameParam studs,
                               VIUITexId fill, int studsAcross, int studsDown, VIAlphaBlendMode mode, float alpha,
                               unsigned char withLeft) {
  const VIUITextureRow& tl = *GetUITexture(frame.piece[VIUIFrameParam::TopLeft].id);
  const VIUITextureRow& br = *GetUITexture(frame.piece[VIUIFrameParam::BottomRight].id);
  int result = BlitRect(fill, VIVect2I(pos.x + tl.w, pos.y + tl.h), VIVect2I(size.x - tl.w - br.w, size.y - tl.h - br.h),
                        mode, alpha);
  // Drawing order is fill, frame, studs, each over the one before.
  if (BlitStuddedFrame(pos, size, frame, studs, studsAcross, studsDown, mode, alpha, withLeft) < 0) result = -1;
  return result;
}

// Flags come before alpha here, the reverse of BlitHorz. Both convert silently between number
// types, so swapped arguments still compile. The flags apply to the run and to the studs alike.
int VIUI::BlitStuddedHorz(VIVect2I pos, VIUITexId runPiece, VIUITexId stud, int length, int studs,
                          VIAlphaBlendMode mode, unsigned int flags, float alpha) {
  int result = run(pos, runPiece, length, false, mode, alpha, flags);
  if (studsAlong(pos, false, length, studs, stud, flags, mode, alpha) < 0) result = -1;
  return result;
}

int VIUI::BlitAbilityIcon(VIVect2I pos, int set, VIAlphaBlendMode mode, float alpha) {
  // Only the middle piece depends on set; the pieces are placed by adding up their row widths, so
  // a change in the table moves the ones to the right.
  const VIUITexId middle = set ? 79 : 80;
  const VIUITextureRow& left = *GetUITexture(77);
  const VIUITextureRow& mid = *GetUITexture(middle);
  const VIUITextureRow& right = *GetUITexture(78);
  int result = 0;
  if (pieceBlit(77, pos, VIVect2I(left.w, left.h), mode, alpha, 0) < 0) result = -1;
  if (pieceBlit(middle, VIVect2I(pos.x + left.w, pos.y), VIVect2I(mid.w, mid.h), mode, alpha, 0) < 0) result = -1;
  if (pieceBlit(78, VIVect2I(pos.x + left.w + mid.w, pos.y), VIVect2I(right.w, right.h), mode, alpha, 0) < 0)
    result = -1;
  return result;
}

// ---- untextured shapes --------------------------------------------------------------------

void VIUI::fan(const VIVect2I& a, const VIVect2I& b, const VIColor32F& colour) {
  // The corners go round the rectangle in order, so the fan's two triangles cover it; another
  // order would leave part of it uncovered. Callers have already checked mRaster and chosen the
  // solid fill material.
  mRaster->BeginTriFan();
  mRaster->Color(colour);
  mRaster->Vertex(VIVect2I(a.x, a.y));
  mRaster->Vertex(VIVect2I(b.x, a.y));
  mRaster->Vertex(VIVect2I(b.x, b.y));
  mRaster->Vertex(VIVect2I(a.x, b.y));
  mRaster->EndTriFan();
}

int VIUI::FillRectangle(const VIVect2I rect[2], const VIColor32F* colour) {
  if (!mRaster || !rect || !colour) return -1;
  mRaster->SetSolidFillUIMaterial();
  fan(rect[0], rect[1], *colour);
  return 0;
}

int VIUI::FrameRectangle(const VIVect2I rect[2], const VIColor32F* colour, int thickness) {
  if (!mRaster || !rect || !colour) return -1;
  const VIVect2I a = rect[0], b = rect[1];
  const int t = thickness;
  mRaster->SetSolidFillUIMaterial();
  // All four strips lie inside the rectangle: for (0,0) to (100,50) and thickness 2, the left
  // covers x 0 to 2, the right 98 to 100, the top y 0 to 2 and the bottom 48 to 50.
  fan(a, VIVect2I(a.x + t, b.y), *colour);
  fan(a, VIVect2I(b.x, a.y + t), *colour);
  fan(VIVect2I(b.x - t, a.y), b, *colour);
  fan(VIVect2I(a.x, b.y - t), b, *colour);
  return 0;
}

int VIUI::FrameFillRectangle(const VIVect2I rect[2]) {
  if (!mRaster || !rect) return -1;
  mRaster->SetSolidFillUIMaterial();
  // The white rectangle must come first: the black one, inset by 2, covers all but a 2 wide border
  // of it.
  fan(rect[0], rect[1], VIColor32F(1, 1, 1, 1));
  fan(VIVect2I(rect[0].x + 2, rect[0].y + 2), VIVect2I(rect[1].x - 2, rect[1].y - 2), VIColor32F(0, 0, 0, 1));
  return 0;
}

// ---- text ---------------------------------------------------------------------------------

template <typename Draw>
int VIUI::shadowed(VIColor32F colour, int shadow, Draw draw) {
  // The font's colour is shared by everyone using Font(), so it is saved here and put back after
  // drawing.
  const VIColor32F saved = mFont.GetTextColor();
  if (shadow) {
    // The shadow is black with the text's own alpha, so both fade together. It is drawn first, 2
    // right and 2 down, so that the text covers it: text at (10, 20) has its shadow at (12, 22).
    mFont.SetTextColor(VIColor32F(0, 0, 0, colour.a));
    draw(2);
  }
  mFont.SetTextColor(colour);
  draw(0);
  mFont.SetTextColor(saved);
  return 0;
}

int VIUI::DrawStringEx(const char* text, int x, int y, VIColor32F colour, int shadow) {
  return shadowed(colour, shadow,
                  [&](int d) { mFont.DrawString(mRaster, mDictionary, text, x + d, y + d); });
}

int VIUI::DrawStringEx(const unsigned short* text, int x, int y, VIColor32F colour, int shadow) {
  return shadowed(colour, shadow,
                  [&](int d) { mFont.DrawString(mRaster, mDictionary, text, x + d, y + d); });
}

// The word is looked up on each call, so a change of language shows at the next draw.
int VIUI::DrawStringEx(int word, int x, int y, VIColor32F colour, int shadow) {
  return DrawStringEx(GetWord(word), x, y, colour, shadow);
}

int VIUI::DrawCenteredStringEx(const char* text, int x, int y, VIColor32F colour, unsigned int align, int shadow) {
  return shadowed(colour, shadow,
                  [&](int d) { mFont.DrawCenteredString(mRaster, mDictionary, text, x + d, y + d, align); });
}

int VIUI::DrawCenteredStringEx(const unsigned short* text, int x, int y, VIColor32F colour, unsigned int align,
                               int shadow) {
  return shadowed(colour, shadow,
                  [&](int d) { mFont.DrawCenteredString(mRaster, mDictionary, text, x + d, y + d, align); });
}

int VIUI::DrawCenteredStringEx(int word, int x, int y, VIColor32F colour, unsigned int align, int shadow) {
  return DrawCenteredStringEx(GetWord(word), x, y, colour, align, shadow);
}

// ---- sounds -------------------------------------------------------------------------------

int VIUI::SoundPlay(VIUISoundId id) {
  char name[kNameBytes];
  // Sound names are read from column 0 whatever the current language is.
  VIString::str16to8(name, sizeof name, mSoundNames.GetString(id, 0));
  const VIUISoundRow* row = GetUISound(id);
  if (!row) return -1;
  return SoundPlay(name, row->volume);
}

// Sound is optional to callers: a missing device, an unknown name or a sound that does not start
// still gives 0. The name is hashed as it stands, without the folder and extension that icon names
// receive.
int VIUI::SoundPlay(const char* name, float volume) {
  if (!name || !mDictionary || !mSound) return 0;
  VIResourceType type;
  int index = -1;
  if (!mDictionary->Find(VIHashResourceID(name), type, index)) return 0;
  int handle = mSound->Play(index, 127, VISOUNDCLASS_EFFECT);
  if (handle < 0) return 0;
  // The volume is set through the handle, so it can only follow a successful Play.
  mSound->SetVolume(handle, volume);
  return 0;
}
