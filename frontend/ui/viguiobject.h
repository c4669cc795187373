// The widgets of the lobby's XML pages: a named rectangle on the 640 x 512
// screen with an image, a tiled panel or a solid background, a cell in its
// page's selection grid and two small selection effects (slide and fade),
// plus the value models the widgets keep their text or state in.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/math/vivect.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwnd.h"

class VIWndEdit;

// What the widgets and pages need of the window that owns the page stack
// (the lobby-page window): opening a page file, reporting a named action,
// going back a page, the shared on-screen keyboard and the application's
// record of its active window. The lobby's own window implements it; the
// widgets keep a pointer to it as their "renderer".
class VIGUIPageWindow : public VIWnd {
 public:
  // Builds the page of the file and shows it; nothing when none is built.
  virtual void AddPage(const char* fileName) = 0;
  // A button's action, "EditAccept:NAME", "ModifyComboSelection:NAME" or the
  // dialog's action; never null.
  virtual void ActionOccured(const char* action) = 0;
  // Takes the top page off unless it is the last one.
  virtual void GoBack() = 0;
  // The keyboard the text fields edit with; null when there is none.
  virtual VIWndEdit* GetWndEdit() = 0;
  // The application's record of the window that has the keys.
  virtual void SetActiveWindow(VIWnd* window) = 0;
};

enum GUIType : int32_t {
  GUITYPE_TEXT = 1,
  GUITYPE_TOGGLE = 2,
  GUITYPE_OBJECT = 3,
  GUITYPE_BUTTON = 4,
  GUITYPE_COMBO = 5,
};

enum VIGUISelectEffect : int32_t {
  VIGUISELECT_NONE = 0,
  VIGUISELECT_SLIDE = 1,
  VIGUISELECT_FADE = 2,
  VIGUISELECT_FOLLOW = 3,
};

enum VIGUITileSet : int32_t {
  VIGUITILESET_NONE = -1,
  VIGUITILESET_PARCHMENT = 0,
  VIGUITILESET_COUNT = 1,
};

enum VIGUITileType : int32_t {
  VIGUITILE_SINGLE = 0,
  VIGUITILE_HORIZ = 1,
  VIGUITILE_VERT = 2,
  VIGUITILE_BOTH = 3,
};

enum ModelType : int32_t {
  MODEL_NONE = 0,
  MODEL_STRING = 1,
  MODEL_TOGGLE = 2,
};

constexpr int kVIGUINameBytes = 32;

// The frame pieces and the fill tile of each tile set.
extern const VIUIFrameParam g_frameTiles[VIGUITILESET_COUNT];
extern const VIUITexId g_tileTexIds[VIGUITILESET_COUNT];

class VIGUIDataModel {
 public:
  explicit VIGUIDataModel(ModelType type);
  VIGUIDataModel(const char* name, ModelType type);
  virtual ~VIGUIDataModel() = default;
  VIGUIDataModel(const VIGUIDataModel&) = delete;
  VIGUIDataModel& operator=(const VIGUIDataModel&) = delete;

  void Initialize();
  void SetName(const char* name);
  const char* GetName() const { return mName; }
  void SetModelType(ModelType type) { mType = type; }
  ModelType GetModelType() const { return mType; }

 private:
  char mName[kVIGUINameBytes] = {};
  ModelType mType = MODEL_NONE;
};

class VIGUIStringDataModel : public VIGUIDataModel {
 public:
  VIGUIStringDataModel();
  explicit VIGUIStringDataModel(const char* name);
  ~VIGUIStringDataModel() override;

  void InitializeString();
  // A null text keeps the old one; the copy is cut at the max length.
  void SetString(const char* s);
  const char* GetString() const { return mString; }
  void SetMaxLength(int n) { mMaxLength = n; }
  int GetMaxLength() const { return mMaxLength; }

 private:
  char* mString = nullptr;
  int32_t mMaxLength = -1;
};

class VIGUIToggleDataModel : public VIGUIDataModel {
 public:
  VIGUIToggleDataModel();
  explicit VIGUIToggleDataModel(const char* name);

  void InitializeToggle() { mState = false; }
  void SetToggleState(bool on) { mState = on; }
  bool GetToggleState() const { return mState; }
  void Toggle() { mState = !mState; }

 private:
  bool mState = false;
};

// Kept for the page format's sake; no widget draws from a texture set.
class VIGUITexture;
class VIGUITextureSet {
 public:
  VIGUITextureSet() = default;
  void AddTexture(VIGUITexture*, unsigned char) {}
  VIGUITexture* GetCurrentTexture() const { return nullptr; }
};

class VIGUIObject {
 public:
  VIGUIObject(const char* name, GUIType type, VIGUIPageWindow* renderer);
  virtual ~VIGUIObject();
  VIGUIObject(const VIGUIObject&) = delete;
  VIGUIObject& operator=(const VIGUIObject&) = delete;

  virtual void SetTexture(VIUITexId id) { mTexture = id; }
  virtual void SetRollTexture(VIUITexId id) { mRollTexture = id; }
  virtual void SetCapTexture(VIUITexId id) { mCapTexture = id; }
  virtual void SetTextureID(int id) { mTextureID = id; }
  virtual void SetRollTextureID(int id) {
    mRollTextureID = id;
    mRollTextureIDSet = true;
  }
  virtual void Render(float);
  virtual int OnKeyUp(int) { return 0; }
  virtual int OnKeyDown(int) { return 0; }
  virtual int HandleEvent(VIWnd*, int, int, int) { return 0; }

  void Initialize();
  void SetName(const char* name);
  const char* GetName() const { return mName; }
  void SetGUIType(GUIType type) { mType = type; }
  GUIType GetGUIType() const { return mType; }
  void SetGUIRenderer(VIGUIPageWindow* renderer) { mRenderer = renderer; }
  VIGUIPageWindow* GetGUIRenderer() const { return mRenderer; }

  // y is shifted 32 pixels down unless it is 0.
  void SetPosition(short x, short y);
  void SetPositionAbsolute(short x, short y);
  short GetX() const { return mX; }
  short GetY() const { return mY; }
  void SetSelectedX(short x) { mSelectedX = x; }
  void SetSelectEffect(VIGUISelectEffect effect) { mSelectEffect = effect; }
  VIGUISelectEffect GetSelectEffect() const { return mSelectEffect; }
  void SetAlphaFadeVal(float step) { mAlphaFadeVal = step; }
  float GetAlphaFadeVal() const { return mAlphaFadeVal; }
  void SetTileSet(VIGUITileSet set) { mTileSet = set; }
  VIGUITileSet GetTileSet() const { return mTileSet; }
  void SetTileType(VIGUITileType type) { mTileType = type; }
  VIGUITileType GetTileType() const { return mTileType; }
  void SetSize(short width, short height) {
    mWidth = width;
    mHeight = height;
  }
  short GetWidth() const { return mWidth; }
  short GetHeight() const { return mHeight; }
  void SetButtonPosition(short x, short y) {
    mButtonX = x;
    mButtonY = y;
  }
  short GetButtonX() const { return mButtonX; }
  short GetButtonY() const { return mButtonY; }
  void SetImageOffset(short x, short y) {
    mImageOffsetX = x;
    mImageOffsetY = y;
  }
  short GetImageOffsetX() const { return mImageOffsetX; }
  short GetImageOffsetY() const { return mImageOffsetY; }
  void SetDepthLevel(unsigned char level) { mDepthLevel = level; }
  unsigned char GetDepthLevel() const { return mDepthLevel; }
  void SetAlpha(float alpha) {
    mAlpha = alpha;
    mBaseAlpha = alpha;
  }
  float GetAlpha() const { return mAlpha; }
  void SetAlphaTarget(float alpha) { mAlphaTarget = alpha; }
  float GetAlphaTarget() const { return mAlphaTarget; }
  void SetSelectedAlpha(float alpha) { mSelectedAlpha = alpha; }
  void SetBGColor(VIColor32F colour) { mBGColor = colour; }
  const VIColor32F& GetBGColor() const { return mBGColor; }
  VIGUIDataModel* GetDataModel() const { return mDataModel; }
  void SetSelected(bool selected) { mSelected = selected; }
  bool IsSelected() const { return mSelected; }
  VIUITexId GetTexture() const { return mTexture; }
  VIUITexId GetRollTexture() const { return mRollTexture; }
  VIUITexId GetCapTexture() const { return mCapTexture; }
  int GetTextureID() const { return mTextureID; }

  // One step of the fade (and follow) effect, and of the slide effect.
  void AdjustAlpha();
  void AdjustX();

  // Fills rect[0] .. rect[1] with a solid colour; the mode is not used.
  void FillRectangle(const VIVect2I* rect, const VIColor32F* colour, VIAlphaBlendMode mode);
  // The renderer went away: the next one gets a fill material of its own.
  static void CleanUp() { m_alphaFillMaterial = -1; }
  static int32_t m_alphaFillMaterial;

 protected:
  // The UI service when the widget has a window and the toolkit has one.
  VIUI* ui() const;

  VIGUIDataModel* mDataModel = nullptr;

 private:
  char mName[kVIGUINameBytes] = {};
  GUIType mType;
  VIGUIPageWindow* mRenderer;
  short mX = 0, mY = 0;
  short mTargetX = 0;
  short mBaseX = 0;
  short mSelectedX = 0;
  short mWidth = -1, mHeight = -1;
  VIGUISelectEffect mSelectEffect = VIGUISELECT_NONE;
  VIGUITileSet mTileSet = VIGUITILESET_NONE;
  VIGUITileType mTileType = VIGUITILE_SINGLE;
  unsigned char mDepthLevel = 0;
  VIUITexId mTexture = 0;
  VIUITexId mRollTexture = 0;
  VIUITexId mCapTexture = 0;
  int32_t mTextureID = 0;
  int32_t mRollTextureID = 0;
  bool mRollTextureIDSet = false;
  bool mSelected = false;
  short mButtonX = -1, mButtonY = -1;
  short mImageOffsetX = 0, mImageOffsetY = 0;
  float mAlpha = 1.0f;
  float mAlphaTarget = 1.0f;
  float mBaseAlpha = 1.0f;
  float mSelectedAlpha = 1.0f;
  float mAlphaFadeVal = 0.01f;
  VIColor32F mBGColor;
};
