// The front end's immediate 2D drawing for windows and widgets: UI pieces
// named by the built-in piece table, runs, bars, tiled rectangles and frames
// built from them, untextured rectangles, text in the UI font with an
// optional drop shadow, UI sounds, and the word list screens take their
// texts from.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/math/vivect.h"
#include "frontend/game/vistringtable.h"
#include "frontend/ui/vifont.h"
#include "frontend/ui/viuitables.h"

class VIRaster;
class VIDictionary;
class VISoundDevice;

// One piece of a frame and the renderer flags it is drawn with.
struct VIUIFramePiece {
  VIUITexId id;
  uint32_t flags;
};

// The eight pieces of a frame.
struct VIUIFrameParam {
  enum Slot { TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };
  VIUIFramePiece piece[8];
};

// Resource ids of UI art and item icons by their file names.
unsigned int VIHashResourceID_Icon(const char* name);
unsigned int VIHashResourceID_ItemIcon(const char* name);

class VIUI {
 public:
  VIUI() = default;
  ~VIUI() = default;
  VIUI(const VIUI&) = delete;
  VIUI& operator=(const VIUI&) = delete;

  int Init(VIRaster* raster, VISoundDevice* sound, VIDictionary* dictionary);
  int ReloadWords();
  void Close();
  void SetLanguage(int column) { mLanguage = column; }
  int GetLanguage() const { return mLanguage; }
  int WordsLoaded() const { return mWordsLoaded; }
  int Begin2D();
  int End2D();

  // Word n of the current list ("(null)" when it has none).
  const unsigned short* GetWord(int word) const;
  VIFont& Font() { return mFont; }
  VIRaster* Raster() const { return mRaster; }
  VIDictionary* Dictionary() const { return mDictionary; }

  // ---- pieces ----
  int Blit(VIUITexId id, VIVect2I pos);
  // A size component of -1 takes the piece's own width or height.
  int Blit(VIUITexId id, VIVect2I pos, VIVect2I size);
  int BlitEx(VIUITexId id, VIVect2I pos, VIAlphaBlendMode mode, float alpha, unsigned int flags);
  int BlitEx(VIUITexId id, VIVect2I pos, VIVect2I size, VIAlphaBlendMode mode, float alpha, unsigned int flags);
  int StretchBlitEx(VIUITexId id, VIVect2I pos, VIVect2I size, VIAlphaBlendMode mode, float alpha);
  // Whole dictionary textures by resource id.
  int Blit(int resourceId, VIVect2I pos, VIAlphaBlendMode mode, float alpha, unsigned int flags);
  int Blit(int resourceId, VIVect2I pos, VIVect2I size, VIVect2I source, VIAlphaBlendMode mode, float alpha,
           unsigned int flags);

  // ---- composites ----
  int BlitHorz(VIVect2I pos, VIUITexId piece, int length, VIAlphaBlendMode mode, float alpha, unsigned int flags);
  int BlitVert(VIVect2I pos, VIUITexId piece, int length, VIAlphaBlendMode mode, float alpha, unsigned int flags);
  int BlitRect(VIUITexId tile, VIVect2I pos, VIVect2I size, VIAlphaBlendMode mode, float alpha);
  int BlitBar(const unsigned short* text, VIColor32F colour, VIVect2I pos, VIUITexId cap, VIUITexId middle,
              int width, VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow);
  int BlitBar(const char* text, VIColor32F colour, VIVect2I pos, VIUITexId cap, VIUITexId middle, int width,
              VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow);
  int BlitBar(int word, VIColor32F colour, VIVect2I pos, VIUITexId cap, VIUITexId middle, int width,
              VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow);
  int BlitBar(const unsigned short* text, VIColor32F colour, VIVect2I pos, VIUITexId leftCap, VIUITexId rightCap,
              VIUITexId middle, int width, VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow);
  int BlitBar(const char* text, VIColor32F colour, VIVect2I pos, VIUITexId leftCap, VIUITexId rightCap,
              VIUITexId middle, int width, VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow);
  int BlitBar(int word, VIColor32F colour, VIVect2I pos, VIUITexId leftCap, VIUITexId rightCap, VIUITexId middle,
              int width, VIAlphaBlendMode mode, float alpha, unsigned int align, int shadow);
  int BlitVertBar(VIVect2I pos, VIUITexId top, VIUITexId bottom, VIUITexId middle, int length,
                  VIAlphaBlendMode mode, float alpha);
  int BlitFrame(VIVect2I pos, VIVect2I size, VIUIFrameParam frame, VIAlphaBlendMode mode, float alpha,
                unsigned char withLeft);
  int BlitFillFrame(VIVect2I pos, VIVect2I size, VIUIFrameParam frame, VIUITexId fill, VIAlphaBlendMode mode,
                    float alpha, unsigned char withLeft);
  int BlitStuddedFrame(VIVect2I pos, VIVect2I size, VIUIFrameParam frame, VIUIFrameParam studs, int studsAcross,
                       int studsDown, VIAlphaBlendMode mode, float alpha, unsigned char withLeft);
  int BlitFillStuddedFrame(VIVect2I pos, VIVect2I size, VIUIFrameParam frame, VIUIFrameParam studs,
                           VIUITexId fill, int studsAcross, int studsDown, VIAlphaBlendMode mode, float alpha,
                           unsigned char withLeft);
  int BlitStuddedHorz(VIVect2I pos, VIUITexId run, VIUITexId stud, int length, int studs, VIAlphaBlendMode mode,
                      unsigned int flags, float alpha);
  int BlitAbilityIcon(VIVect2I pos, int set, VIAlphaBlendMode mode, float alpha);

  // ---- untextured shapes; a rectangle is its top-left and bottom-right ----
  int FillRectangle(const VIVect2I rect[2], const VIColor32F* colour);
  int FrameRectangle(const VIVect2I rect[2], const VIColor32F* colour, int thickness);
  int FrameFillRectangle(const VIVect2I rect[2]);

  // ---- text ----
  int DrawStringEx(const char* text, int x, int y, VIColor32F colour, int shadow);
  int DrawStringEx(const unsigned short* text, int x, int y, VIColor32F colour, int shadow);
  int DrawStringEx(int word, int x, int y, VIColor32F colour, int shadow);
  int DrawCenteredStringEx(const char* text, int x, int y, VIColor32F colour, unsigned int align, int shadow);
  int DrawCenteredStringEx(const unsigned short* text, int x, int y, VIColor32F colour, unsigned int align,
                           int shadow);
  int DrawCenteredStringEx(int word, int x, int y, VIColor32F colour, unsigned int align, int shadow);

  // ---- sounds ----
  int SoundPlay(VIUISoundId id);
  int SoundPlay(const char* name, float volume);

 private:
  // The renderer index of a piece's sheet, or -1 when it is not loaded.
  int sheetOf(const VIUITextureRow& row) const;
  // The piece's top-left size.x by size.y texels at pos.
  int pieceBlit(VIUITexId id, VIVect2I pos, VIVect2I size, VIAlphaBlendMode mode, float alpha,
                unsigned int flags);
  int run(VIVect2I pos, VIUITexId piece, int length, bool vertical, VIAlphaBlendMode mode, float alpha,
          unsigned int flags);
  int bar(const unsigned short* text, VIColor32F colour, VIVect2I pos, VIUITexId leftCap, VIUITexId rightCap,
          unsigned int rightFlags, VIUITexId middle, int width, VIAlphaBlendMode mode, float alpha,
          unsigned int align, int shadow);
  int studsAlong(VIVect2I start, bool vertical, int extent, int count, VIUITexId stud, unsigned int flags,
                 VIAlphaBlendMode mode, float alpha);
  void fan(const VIVect2I& a, const VIVect2I& b, const VIColor32F& colour);
  template <typename Draw>
  int shadowed(VIColor32F colour, int shadow, Draw draw);

  VIStringTable mWords;
  VIStringTable mTextureNames;
  VIStringTable mSoundNames;
  int32_t mLanguage = 0;
  int32_t mWordsLoaded = 0;
  VIFont mFont;
  VIRaster* mRaster = nullptr;
  VISoundDevice* mSound = nullptr;
  VIDictionary* mDictionary = nullptr;
};
