/*
 * Records character names as labels while the scene is rastered and draws them together later.
 * Raster appends a self-contained record to a static table that all name sprites share;
 * RasterDeferred sorts it by depth, discards covered labels, draws the rest and sets the count
 * back to zero. RasterDeferred therefore has to follow the sprites' Raster calls in each frame, or
 * old labels stay in the table and use up its room.
 */
#include "frontend/core/sprites/vinamesprite.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"

// The bits are one float step below 0.6f, which is 0x3F19999A, so the plain literal would give a
// different value.
const VIVect3 VINameSprite::kLabelPoint(0.0f, std::bit_cast<float>(0x3F199999u), 0.0f);
VINameDefer VINameSprite::NameDefers[VINameSprite::kMaxDefers];
int32_t VINameSprite::NumNameDefers = 0;

namespace {
void copyName(char *to, const char *from) {
  // strncpy writes no terminator when the source has 31 or more characters, so the last byte is
  // set by hand. A null text becomes the empty name, which Raster skips.
  std::strncpy(to, from ? from : "", VINameSprite::kNameChars - 1);
  to[VINameSprite::kNameChars - 1] = 0;
}
}  // namespace

int VINameSprite::Clear() {
  name[0] = 0;
  range = kRange;
  type = VISpriteName;
  font = -1;
  colour = VIColor32F(1.0f, 1.0f, 1.0f, 1.0f);
  return 0;
}

int VINameSprite::Init(const char *text, int fontHandle, const VIColor32F &c, VIRaster *raster) {
  copyName(name, text);
  colour = c;
  font = fontHandle;
  if (raster && font >= 0 && raster->ShareFont(font) < 0) return -1;
  return 0;
}

int VINameSprite::SetName(const char *text) {
  copyName(name, text);
  return 0;
}

int VINameSprite::SetColor(const VIColor32F &c) {
  colour = c;
  return 0;
}

int VINameSprite::Raster(VICamera &, VIScene &, VIRaster &raster, unsigned int pass) {
  // Bit 0 of the pass must be set: passes 1 and 3 record a label, pass 2 does not.
  if (name[0] == 0 || !(pass & 1) || font < 0) return 0;
  const VIMatrix44 &modelView = raster.GetModelView();
  // The point is a row vector, so the matrix stands on the right. With the default range of 22 and
  // w = 1, the squared distance must stay below 483, about 21.98 units.
  VIVect4 v = kLabelPoint * modelView;
  // All four components: with an affine model view the label shows while its
  // point is nearer than about the square root of (range squared - 1).
  if (range * range <= v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w) return 0;
  // Once 24 labels are in, further ones are dropped in drawing order, even if they are nearer than
  // those recorded.
  if (NumNameDefers >= kMaxDefers) return 0;
  // The slot counts only after the increment at the end, so an early return leaves nothing behind
  // and the next label reuses it.
  VINameDefer &d = NameDefers[NumNameDefers];
  // A label whose rectangle cannot be had (its point behind the eye) could
  // not be drawn either.
  if (raster.CalcCenteredStringScreenRect(font, kLabelPoint, name, d.rect) < 0) return 0;
  d.depth = v.z;
  d.colour = colour;
  d.font = font;
  std::memcpy(d.name, name, kNameChars);
  d.modelView = modelView;
  ++NumNameDefers;
  return 0;
}

// Compares instead of subtracting: a difference of 0.4 converted to int would be 0 and make two
// depths look equal.
int VINameDeferSort(const void *a, const void *b) {
  float da = static_cast<const VINameDefer *>(a)->depth;
  float db = static_cast<const VINameDefer *>(b)->depth;
  if (da < db) return -1;
  return da == db ? 0 : 1;
}

int VINameSprite::RasterDeferred(VIRaster &raster) {
  std::qsort(NameDefers, static_cast<size_t>(NumNameDefers), sizeof(VINameDefer), VINameDeferSort);
  int kept = 0;
  for (int i = 0; i < NumNameDefers; ++i) {
    bool hidden = false;
    // Only kept labels hide others. If B meets A, and C meets only B, then B goes and C stays.
    for (int j = 0; j < kept && !hidden; ++j) hidden = NameDefers[i].rect.Intersects(NameDefers[j].rect) != 0;
    if (hidden) continue;
    // Compacts in place; kept never exceeds i, so no unread record is overwritten.
    if (kept != i) NameDefers[kept] = NameDefers[i];
    ++kept;
  }
  for (int i = 0; i < kept; ++i) {
    const VINameDefer &d = NameDefers[i];
    raster.SetModelView(d.modelView);
    raster.DrawCenteredString(d.font, kLabelPoint, d.colour, d.name);
  }
  NumNameDefers = 0;
  return 0;
}

int VINameSprite::Copy(VIScene &scene, VIRaster *raster, VISoundDevice *, VICollide &, int permanent) {
  int h;
  auto *made = static_cast<VINameSprite *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  VINameSprite &copy = *made;
  std::memcpy(copy.name, name, kNameChars);
  copy.colour = colour;
  // The font is stored only after its reference is held, so a refused copy is abandoned without
  // naming it.
  if (raster && font >= 0 && raster->ShareFont(font) < 0) return AbandonCopy(scene, h);
  copy.font = font;
  return h;
}

int VINameSprite::Release(VIScene &, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *, VICollide &) {
  // A failed removal returns before the font is given back, so the sprite still holds its
  // reference.
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  if (raster && font >= 0 && raster->ReleaseFont(font, dictionary) < 0) return -1;
  return 0;
}
