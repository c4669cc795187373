/*
 * Provides the base that widgets draw and animate through, and the models that hold their text or
 * on/off state. A render call picks the image for the selection state, advances the fade and slide
 * effects by one step, and then draws one of a texture, a solid background, an image by id or a
 * tiled frame. The effects therefore run at the pace of rendering, not of time. Solid fills share
 * one material among the widgets, created on first use and made anew when the renderer changes. A
 * widget owns its data model and deletes it, while the window it points to is not its own.
 */
#include "frontend/ui/viguiobject.h"

#include <cmath>
#include <cstring>

#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/base/vistring.h"

int32_t VIGUIObject::m_alphaFillMaterial = -1;

namespace {
// The renderer the fill material was made by.
VIRaster* sFillRaster = nullptr;
}  // namespace

// Indexed by tile set together with g_tileTexIds, so a new set needs an entry in both and a higher
// VIGUITILESET_COUNT.
const VIUIFrameParam g_frameTiles[VIGUITILESET_COUNT] = {
    {{{44, 0}, {45, 0}, {46, 0}, {52, 0}, {50, 0}, {49, 0}, {48, 0}, {47, 0}}},
};
const VIUITexId g_tileTexIds[VIGUITILESET_COUNT] = {35};

// ---- data models --------------------------------------------------------------------------

VIGUIDataModel::VIGUIDataModel(ModelType type) {
  // Must come before the type is stored, because Initialize resets it to MODEL_NONE.
  Initialize();
  mType = type;
}

VIGUIDataModel::VIGUIDataModel(const char* name, ModelType type) : VIGUIDataModel(type) { SetName(name); }

void VIGUIDataModel::Initialize() {
  std::memset(mName, 0, sizeof mName);
  mType = MODEL_NONE;
}

void VIGUIDataModel::SetName(const char* name) {
  std::memset(mName, 0, sizeof mName);
  if (name) VIString::strcpy8(mName, sizeof mName, name);
}

VIGUIStringDataModel::VIGUIStringDataModel() : VIGUIDataModel(MODEL_STRING) { InitializeString(); }

VIGUIStringDataModel::VIGUIStringDataModel(const char* name) : VIGUIDataModel(name, MODEL_STRING) {
  InitializeString();
}

VIGUIStringDataModel::~VIGUIStringDataModel() { VIMemFree(mString); }

// Runs from the constructors before a string is owned, so the pointer is set without freeing
// anything.
void VIGUIStringDataModel::InitializeString() {
  mString = nullptr;
  mMaxLength = -1;
}

void VIGUIStringDataModel::SetString(const char* s) {
  if (!s) return;
  size_t n = std::strlen(s);
  // A negative maximum means no limit, and 0 leaves an empty string. Cutting comes before the
  // comparison below, so a long text set again still matches its stored, shortened form: with a
  // maximum of 5, "abcdefg" is compared as "abcde".
  if (mMaxLength != -1 && mMaxLength >= 0 && n > static_cast<size_t>(mMaxLength)) n = static_cast<size_t>(mMaxLength);
  // The same value again (pages refresh theirs every frame) keeps its copy.
  if (mString && std::strlen(mString) == n && std::memcmp(mString, s, n) == 0) return;
  char* copy = static_cast<char*>(VIMemAlloc(n + 1));
  // Without storage the old value stays: a half-made one would be worse.
  if (!copy) return;
  // The extra zero byte is the terminator, since only n characters are copied.
  std::memset(copy, 0, n + 1);
  std::memcpy(copy, s, n);
  // Freed only after the copy is made, so s may point into the old string. Pointers got earlier
  // from GetString are invalid from here on.
  VIMemFree(mString);
  mString = copy;
}

VIGUIToggleDataModel::VIGUIToggleDataModel() : VIGUIDataModel(MODEL_TOGGLE) { InitializeToggle(); }

VIGUIToggleDataModel::VIGUIToggleDataModel(const char* name) : VIGUIDataModel(name, MODEL_TOGGLE) {
  InitializeToggle();
}

// ---- the object ---------------------------------------------------------------------------

VIGUIObject::VIGUIObject(const char* name, GUIType type, VIGUIPageWindow* renderer)
    : mType(type), mRenderer(renderer) {
  mBGColor = VIColor32F(0, 0, 0, 0);
  // Leaves mType and mRenderer alone; the other members get their defaults.
  Initialize();
  SetName(name);
  mType = type;
  mRenderer = renderer;
}

VIGUIObject::~VIGUIObject() {
  std::memset(mName, 0, sizeof mName);
  mRenderer = nullptr;
  // The model's destructor is virtual, so a string model also frees its text here.
  delete mDataModel;
  mDataModel = nullptr;
  mX = mY = 0;
  mWidth = mHeight = -1;
}

// Runs before a derived constructor creates its model, so clearing mDataModel loses nothing there.
// A width or height of -1 means not set, and Render draws no tiled frame then.
void VIGUIObject::Initialize() {
  std::memset(mName, 0, sizeof mName);
  mDataModel = nullptr;
  mX = mY = mTargetX = mBaseX = mSelectedX = 0;
  mWidth = mHeight = -1;
  mSelectEffect = VIGUISELECT_NONE;
  mTileSet = VIGUITILESET_NONE;
  mTileType = VIGUITILE_SINGLE;
  mDepthLevel = 0;
  mTexture = mRollTexture = mCapTexture = 0;
  mTextureID = 0;
  mRollTextureID = 0;
  mRollTextureIDSet = false;
  mSelected = false;
  mButtonX = mButtonY = -1;
  mImageOffsetX = mImageOffsetY = 0;
  mAlpha = mAlphaTarget = mBaseAlpha = mSelectedAlpha = 1.0f;
  mAlphaFadeVal = 0.01f;
  mBGColor = VIColor32F(0, 0, 0, 0);
}

void VIGUIObject::SetName(const char* name) {
  std::memset(mName, 0, sizeof mName);
  if (name) VIString::strcpy8(mName, sizeof mName, name);
}

void VIGUIObject::SetPosition(short x, short y) {
  // Both are set because mBaseX is the resting place a slide returns to once the widget is no
  // longer selected.
  mX = x;
  mBaseX = x;
  // A y of 10 is stored as 42, so GetY does not return the value passed in.
  mY = y != 0 ? static_cast<short>(y + 32) : 0;
}

void VIGUIObject::SetPositionAbsolute(short x, short y) {
  mX = x;
  mBaseX = x;
  mY = y;
}

void VIGUIObject::AdjustAlpha() {
  if (mSelectEffect == VIGUISELECT_FADE) mAlphaTarget = mSelected ? mSelectedAlpha : mBaseAlpha;
  if (mSelectEffect != VIGUISELECT_FADE && mSelectEffect != VIGUISELECT_FOLLOW) return;
  // Steps of 0.01 summed in floats fall a hair short of the target; within
  // a hundredth of a step the alpha is taken as there.
  if (std::fabs(mAlpha - mAlphaTarget) < mAlphaFadeVal * 0.01f) mAlpha = mAlphaTarget;
  if (mAlpha < mAlphaTarget) {
    mAlpha += mAlphaFadeVal;
    // Stops an overshoot: from 0.9 with a step of 0.3 and a target of 1.0, the sum 1.2 is set back
    // to 1.0.
    if (mAlpha > mAlphaTarget || std::fabs(mAlpha - mAlphaTarget) < mAlphaFadeVal * 0.01f) mAlpha = mAlphaTarget;
  } else if (mAlpha > mAlphaTarget) {
    mAlpha -= mAlphaFadeVal;
    if (mAlpha < mAlphaTarget || std::fabs(mAlpha - mAlphaTarget) < mAlphaFadeVal * 0.01f) mAlpha = mAlphaTarget;
  }
}

// Moves one pixel per call, so a slide from 100 to 120 takes 20 renders.
void VIGUIObject::AdjustX() {
  if (mSelectEffect != VIGUISELECT_SLIDE) return;
  mTargetX = mSelected ? mSelectedX : mBaseX;
  if (mX < mTargetX) ++mX;
  else if (mX > mTargetX) --mX;
}

VIUI* VIGUIObject::ui() const { return mRenderer ? VIWnd::UI() : nullptr; }

void VIGUIObject::Render(float) {
  VIUI* u = ui();
  if (!u) return;
  const VIUITexId texture = mSelected && mRollTexture != 0 ? mRollTexture : mTexture;
  // Both steps come before the position and alpha are used, so the image is drawn with this call's
  // values.
  AdjustAlpha();
  AdjustX();
  const VIVect2I pos(mX + mImageOffsetX, mY + mImageOffsetY);
  if (texture != 0) {
    switch (mTileType) {
      case VIGUITILE_SINGLE:
        u->BlitEx(texture, pos, VIAlphaBlendAlpha, mAlpha, 0);
        break;
      case VIGUITILE_HORIZ:
        if (mCapTexture != 0) {
          u->BlitBar("", VIColor32F(0, 0, 0, 0), pos, mCapTexture, texture, mWidth, VIAlphaBlendAlpha, mAlpha, 0, 1);
        } else {
          u->BlitHorz(pos, texture, mWidth, VIAlphaBlendAlpha, mAlpha, 0);
        }
        break;
      case VIGUITILE_VERT:
        u->BlitVert(pos, texture, mHeight, VIAlphaBlendAlpha, mAlpha, 0);
        break;
      case VIGUITILE_BOTH:
        u->BlitRect(texture, pos, VIVect2I(mWidth, mHeight), VIAlphaBlendAlpha, mAlpha);
        break;
    }
    return;
  }
  if (mTileSet == VIGUITILESET_NONE) {
    // The default background has alpha 0, so a widget without a background colour falls through to
    // the image id.
    if (mBGColor.a > 0.001f) {
      const VIVect2I rect[2] = {pos, VIVect2I(pos.x + mWidth, pos.y + mHeight)};
      FillRectangle(rect, &mBGColor, VIAlphaBlendAlpha);
    } else {
      // A flag tells whether a roll id was given, since 0 is also the default id and cannot mark
      // it as missing.
      const int id = mSelected && mRollTextureIDSet ? mRollTextureID : mTextureID;
      u->Blit(id, pos, VIAlphaBlendAlpha, 1.0f, 0);
    }
    return;
  }
  // Keeps the index within the two tile tables, as SetTileSet stores its argument unchecked.
  if (mTileSet < 0 || mTileSet >= VIGUITILESET_COUNT) return;
  if (mWidth == -1 || mHeight == -1) return;
  u->BlitFillFrame(pos, VIVect2I(mWidth, mHeight), g_frameTiles[mTileSet], g_tileTexIds[mTileSet], VIAlphaBlendAlpha,
                   1.0f, 1);
}

void VIGUIObject::FillRectangle(const VIVect2I* rect, const VIColor32F* colour, VIAlphaBlendMode) {
  VIUI* u = ui();
  VIRaster* raster = u ? u->Raster() : nullptr;
  if (!raster || !rect || !colour) return;
  // A material of another renderer (one released without CleanUp) is not
  // this renderer's to select.
  if (sFillRaster != raster) m_alphaFillMaterial = -1;
  if (m_alphaFillMaterial == -1) {
    const int h = raster->CreateMaterial(1);
    // The handle stays -1 on failure, so the next fill tries again.
    if (h < 0) return;
    m_alphaFillMaterial = h;
    sFillRaster = raster;
    VIMaterial* m = raster->Material(h);
    m->InitSolidFill();
    m->SetLayerBlendMode(0, VIAlphaBlendAlpha);
  }
  raster->SetMaterial(m_alphaFillMaterial);
  raster->BeginTriFan();
  raster->Color(*colour);
  // The corners go round the edge from the top left, which makes the fan's two triangles cover the
  // rectangle. In a crossing order they would overlap and leave a gap.
  raster->Vertex(VIVect2I(rect[0].x, rect[0].y));
  raster->Vertex(VIVect2I(rect[1].x, rect[0].y));
  raster->Vertex(VIVect2I(rect[1].x, rect[1].y));
  raster->Vertex(VIVect2I(rect[0].x, rect[1].y));
  raster->EndTriFan();
}
