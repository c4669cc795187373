// The built-in tables of UI art and UI sounds: a piece is a rectangle of one
// texture sheet (a row of "data\textures.txt") with the blend mode, alpha and
// renderer flags it is blitted with; a sound is a row of "data\UISound.txt"
// with the volume it plays at.
#pragma once

#include <cstdint>

#include "frontend/core/render/vimaterial.h"

typedef int VIUITexId;
typedef int VIUISoundId;

// Pieces that pages name in their XML, by those names.
enum VIUITexName : int {
  Scrollwork = 4,
  TargetCap = 25,
  TargetTile = 26,
  BlueTile = 32,
  TitleTile = 34,
  MetalTopTile = 37,
  MetalLeftTile = 42,
  GrayTile = 51,
  BluePointerD = 87,
  BluePointerL = 88,
  BluePointerR = 89,
  BluePointerU = 90,
  DarkTile = 91,
  ParchIndentCap = 141,
  LoginParchScroll = 143,
  TopRedGem = 144,
  TopBlueGem = 145,
  BottomRedGem = 146,
  BottomBlueGem = 147,
  LoginPlaqueLeft = 148,
  ParchIndentTile = 150,
  LoginBarVert = 161,
  LoginBarBott = 162,
  LoginBarTop = 163,
  LoginPlaqueTile = 167,
  VelmoraX = 173,
  VelmoraSqr = 174,
  VelmoraTri = 175,
  VelmoraCir = 176,
  TextCapL = 177,
  TextCapR = 178,
  TextTile = 179,
  CBox = 180,
  CBoxCheck = 181,
  ButtonCapL = 182,
  ButtonCapR = 183,
  ButtonTile = 184,
};

struct VIUITextureRow {
  int32_t id;
  int32_t sheet;  // 1 is the main sheet; the others are repeating textures
  int32_t x, y;
  int32_t w, h;
  VIAlphaBlendMode mode;
  float alpha;
  uint32_t flags;  // bit 0 mirrors horizontally, bit 1 vertically
};
static_assert(sizeof(VIUITextureRow) == 36, "nine words a row");

struct VIUISoundRow {
  int32_t id;
  float volume;
};
static_assert(sizeof(VIUISoundRow) == 8, "two words a row");

constexpr int kVIUITextureCount = 251;
constexpr int kVIUISoundCount = 17;

extern const VIUITextureRow UITextures[kVIUITextureCount];
extern const VIUISoundRow UISounds[kVIUISoundCount];

// The row of an id; an id outside the table gives row 0 (no piece, silence).
const VIUITextureRow* GetUITexture(VIUITexId id);
const VIUISoundRow* GetUISound(VIUISoundId id);
