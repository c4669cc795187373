/*
 * Draws, picks, copies and releases sprites that pair a prim buffer with a material palette.
 * Drawing and picking first check that both identifiers are present and then hand over to the
 * renderer. Copy takes a reference for each identifier when it has a renderer, and abandons the
 * new sprite at the first refusal; Release leaves the dictionary before it gives references back.
 * The simple sprite also holds a collision buffer and takes a colour buffer from the scene's
 * sequence at each draw or pick.
 */
#include "frontend/core/sprites/visimplesprite.h"

#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"

namespace {

// A pick's hit or nothing: a renderer that cannot pick reports no hit.
int pickResult(int r) { return r > 0 ? r : 0; }

// The references a copy takes on the renderer's resources, palette first;
// an identifier is stored in the copy only once its reference is held, so
// that abandoning the copy releases exactly what it took. -1 at the first
// refusal.
int sharePrimAndPalette(VIRaster *raster, int primBuffer, int palette, int32_t &copyPrim, int32_t &copyPalette) {
  // With no renderer the numbers are copied without references. This path cannot fail, but a
  // caller that later abandons the copy has to clear them first, as VISimpleSprite::Copy does.
  if (!raster) {
    copyPalette = palette;
    copyPrim = primBuffer;
    return 0;
  }
  if (palette >= 0) {
    if (raster->ShareMaterialPal(palette) < 0) return -1;
    copyPalette = palette;
  }
  // If palette 5 was shared and buffer 9 is refused, the copy names palette 5 and not buffer 9, so
  // abandoning it returns the palette alone.
  if (primBuffer >= 0) {
    if (raster->SharePrimBuffer(primBuffer) < 0) return -1;
    copyPrim = primBuffer;
  }
  return 0;
}

// Gives the references back in the reverse of the order they were taken. The renderer's results
// are not passed on, and without a renderer nothing is released.
void releasePrimAndPalette(VIRaster *raster, VIDictionary &dictionary, int primBuffer, int palette) {
  if (!raster) return;
  if (primBuffer >= 0) raster->ReleasePrimBuffer(primBuffer, dictionary);
  if (palette >= 0) raster->ReleaseMaterialPal(palette, dictionary);
}

}  // namespace

// --- VISimpleSprite ---

int VISimpleSprite::Raster(VICamera &, VIScene &scene, VIRaster &raster, unsigned int pass) {
  // The colour buffer is taken even when nothing can be drawn, so that the
  // sprites after this one keep to their own buffers.
  int colorBuffer = scene.GetNextColorBuffer();
  if (mPrimBuffer < 0 || mMaterialPal < 0) return 0;
  // Zero is a valid colour buffer; only a negative number means there are no baked colours and
  // selects the plain draw.
  if (colorBuffer >= 0) return raster.DrawPrimBuffer(mPrimBuffer, colorBuffer, mMaterialPal, pass);
  return raster.DrawPrimBuffer(mPrimBuffer, mMaterialPal, pass);
}

int VISimpleSprite::Collide(VICollSphere &sphere, VISceneFilter &, VIScene &, VICollide &collide) {
  // Without a collision buffer the answer is 0 and collide is not asked; the ray version below
  // does the same.
  if (mCollBuffer < 0) return 0;
  return collide.CollideObj(sphere, mCollBuffer);
}

int VISimpleSprite::Collide(VICollRay &ray, VISceneFilter &, VIScene &, VICollide &collide) {
  if (mCollBuffer < 0) return 0;
  return collide.CollideObj(ray, mCollBuffer);
}

int VISimpleSprite::Pick(VIPickSegment &segment, VISceneFilter &, VIScene &scene, VIRaster &raster) {
  // Taken before the check for the same reason as in Raster: a sprite that cannot be picked must
  // still use up its colour buffer, or the sprites after it would pick with the wrong ones.
  int colorBuffer = scene.GetNextColorBuffer();
  if (mPrimBuffer < 0 || mMaterialPal < 0) return 0;
  // A negative result from the renderer becomes 0 here, so a failed pick reads as a miss and not
  // as an error.
  if (colorBuffer >= 0) return pickResult(raster.PickPrimBuffer(segment, mPrimBuffer, colorBuffer, mMaterialPal));
  return pickResult(raster.PickPrimBuffer(segment, mPrimBuffer, mMaterialPal));
}

int VISimpleSprite::QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &objectToWorld,
                                      VIScene &scene) {
  // No VICollide is passed in, so the scene's own is used; a scene without one yields no triangles
  // and returns 0.
  VICollide *collide = scene.GetCollide();
  if (mCollBuffer < 0 || !collide) return 0;
  // The placement has to be set before the query, because QueryObj receives only the box, the list
  // and the buffer.
  collide->SetWorld(objectToWorld);
  return collide->QueryObj(box, list, mCollBuffer);
}

int VISimpleSprite::Copy(VIScene &scene, VIRaster *raster, VISoundDevice *, VICollide &collide, int permanent) {
  int h;
  auto *made = static_cast<VISimpleSprite *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  VISimpleSprite &copy = *made;
  if (sharePrimAndPalette(raster, mPrimBuffer, mMaterialPal, copy.mPrimBuffer, copy.mMaterialPal) < 0)
    return AbandonCopy(scene, h);
  // The collision reference comes last, so a refusal here has to undo what the renderer side
  // already took.
  if (mCollBuffer >= 0) {
    if (collide.ShareCollBuffer(mCollBuffer) < 0) {
      // Without a renderer the copy took nothing on the renderer's side.
      if (!raster) copy.mPrimBuffer = copy.mMaterialPal = -1;
      return AbandonCopy(scene, h);
    }
    // Stored only once the reference is held, so the abandoned copy above never names a collision
    // buffer it did not share.
    copy.mCollBuffer = mCollBuffer;
  }
  return h;
}

int VISimpleSprite::Release(VIScene &, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *,
                            VICollide &collide) {
  // If the dictionary refuses, the sprite returns with all its references still held. On success
  // the fields keep their numbers, so a sprite must be released only once.
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  releasePrimAndPalette(raster, dictionary, mPrimBuffer, mMaterialPal);
  if (mCollBuffer >= 0) collide.ReleaseCollBuffer(mCollBuffer);
  return 0;
}

// --- VIMeshSprite ---

int VIMeshSprite::SetMaterialPal(int palette, VIDictionary &dictionary, VIRaster &raster) {
  if (mMaterialPal >= 0) raster.ReleaseMaterialPal(mMaterialPal, dictionary);
  mMaterialPal = palette;
  if (palette >= 0) raster.ShareMaterialPal(palette);
  return 0;
}

int VIMeshSprite::SetMaterialPalDither(int dither, VIRaster &raster) {
  if (mMaterialPal < 0) return 0;
  // The flag is set on the renderer's material and not on this sprite, so whatever else draws with
  // that material changes too. Negative entries name no material and are skipped.
  for (int i = 0; i < raster.GetMaterialPalSize(mMaterialPal); ++i) {
    int material = raster.GetMaterialPalEntry(mMaterialPal, i);
    if (material >= 0) raster.Material(material)->SetDither(dither);
  }
  return 0;
}

// --- VISkinSprite ---

int VISkinSprite::Raster(VICamera &, VIScene &, VIRaster &raster, unsigned int pass) {
  // No colour buffer is taken from the scene, hidden or not, so a skin part does not shift the
  // sequence that simple sprites draw from.
  if ((mFlags & kHidden) || mPrimBuffer < 0 || mMaterialPal < 0) return 0;
  return raster.DrawPrimBuffer(mPrimBuffer, mMaterialPal, pass);
}

int VISkinSprite::Pick(VIPickSegment &segment, VISceneFilter &, VIScene &, VIRaster &raster) {
  if (mPrimBuffer < 0 || mMaterialPal < 0) return 0;
  return pickResult(raster.PickPrimBuffer(segment, mPrimBuffer, mMaterialPal));
}

int VISkinSprite::Copy(VIScene &scene, VIRaster *raster, VISoundDevice *, VICollide &, int permanent) {
  int h;
  auto *made = static_cast<VISkinSprite *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  VISkinSprite &copy = *made;
  // The flags go along, so the copy of a hidden part starts hidden.
  copy.mFlags = mFlags;
  // This fails only with a renderer, and then the copy names just what it has shared. No clearing
  // is needed before abandoning it, unlike in the simple sprite, which has a further step that can
  // fail.
  if (sharePrimAndPalette(raster, mPrimBuffer, mMaterialPal, copy.mPrimBuffer, copy.mMaterialPal) < 0)
    return AbandonCopy(scene, h);
  return h;
}

int VISkinSprite::Release(VIScene &, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *, VICollide &) {
  // Leaving the dictionary comes first here too, so a refusal keeps the buffer and palette
  // references intact.
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  releasePrimAndPalette(raster, dictionary, mPrimBuffer, mMaterialPal);
  return 0;
}

int VISkinSprite::SetVisible(int visible) {
  // Changes bit 0 and leaves the other flags alone: 6 becomes 7 when hidden and 6 again when
  // shown.
  mFlags = visible ? (mFlags & ~kHidden) : (mFlags | kHidden);
  return 0;
}

int VISkinSprite::SetMaterialPal(int palette, VIRaster &raster, VIDictionary &dictionary) {
  // Returns before mMaterialPal is changed, so after a refused release the sprite still names the
  // palette it holds.
  if (mMaterialPal >= 0 && raster.ReleaseMaterialPal(mMaterialPal, dictionary) < 0) return -1;
  mMaterialPal = palette;
  if (palette >= 0 && raster.ShareMaterialPal(palette) < 0) return -1;
  return 0;
}

// --- VIFloraSprite ---

int VIFloraSprite::Raster(VICamera &, VIScene &, VIRaster &raster, unsigned int pass) {
  // Like a skin part, flora takes no colour buffer, so it can stand between simple sprites without
  // disturbing theirs.
  if (mPrimBuffer < 0 || mMaterialPal < 0) return 0;
  return raster.DrawPrimBuffer(mPrimBuffer, mMaterialPal, pass);
}

int VIFloraSprite::Pick(VIPickSegment &segment, VISceneFilter &, VIScene &, VIRaster &raster) {
  if (mPrimBuffer < 0 || mMaterialPal < 0) return 0;
  return pickResult(raster.PickPrimBuffer(segment, mPrimBuffer, mMaterialPal));
}

int VIFloraSprite::Copy(VIScene &scene, VIRaster *raster, VISoundDevice *, VICollide &, int permanent) {
  int h;
  auto *made = static_cast<VIFloraSprite *>(NewCopy(scene, permanent, h));
  if (!made) return -1;
  // The buffer and palette are all that this class adds to what NewCopy provides, so nothing else
  // is carried over.
  if (sharePrimAndPalette(raster, mPrimBuffer, mMaterialPal, made->mPrimBuffer, made->mMaterialPal) < 0)
    return AbandonCopy(scene, h);
  return h;
}

int VIFloraSprite::Release(VIScene &, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *, VICollide &) {
  if (id != 0 && dictionary.Remove(*this) < 0) return -1;
  releasePrimAndPalette(raster, dictionary, mPrimBuffer, mMaterialPal);
  return 0;
}
