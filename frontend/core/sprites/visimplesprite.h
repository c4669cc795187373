// The leaf sprites that draw one prim buffer of the renderer with a
// material palette. A simple sprite is a plain mesh (the sky, a helmet, a
// prop): it draws with the baked vertex colours of the actor being drawn when
// there are any, collides through a collision buffer and answers triangle
// queries. A skin sprite is one skinned part of a character: it can be
// hidden, never collides and picks against its geometry. A flora sprite is
// the geometry of one kind of plant the radial flora strews. Each holds one
// reference on every identifier it stores (-1: none).
#pragma once

#include <cstdint>

#include "frontend/core/sprites/visprite.h"

// What a sprite that draws one prim buffer with a material palette holds,
// a reference on each (-1: none), and how its palette is changed.
class VIMeshSprite : public VISprite {
 public:
  int32_t mPrimBuffer = -1;
  int32_t mMaterialPal = -1;

  int GetPrimBuffer() const { return mPrimBuffer; }
  int GetMaterialPal() const { return mMaterialPal; }
  // Swaps the palette (the old one released, the new one shared); what the
  // renderer reports is not passed on. 0.
  int SetMaterialPal(int palette, VIDictionary &dictionary, VIRaster &raster);
  // The dither flag of every material of the palette. 0.
  int SetMaterialPalDither(int dither, VIRaster &raster);
};

class VISimpleSprite : public VIMeshSprite {
 public:
  int32_t mCollBuffer = -1;  // of the scene's VICollide

  VISimpleSprite() { type = VISpriteSimple; }

  // Takes the next baked colour buffer of the drawn actor and draws with it
  // when there is one; the renderer's result.
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  // Through the collision buffer, whatever the filter.
  int Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &objectToWorld,
                        VIScene &scene) override;
  // Without a renderer the copy names the same buffer and palette without a
  // reference of its own; the collision buffer is always shared.
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;
};

class VISkinSprite : public VISprite {
 public:
  static constexpr uint32_t kHidden = 1;

  uint32_t mFlags = 0;
  int32_t mPrimBuffer = -1;  // the skinned geometry
  int32_t mMaterialPal = -1;

  VISkinSprite() { type = VISpriteSkin; }

  // Nothing while hidden; never with baked colours.
  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  // A hidden part is still picked.
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;

  int SetVisible(int visible);
  int GetMaterialPal() const { return mMaterialPal; }
  // -1 with the old palette kept when it cannot be released; -1 when the new
  // one cannot be shared; else 0.
  int SetMaterialPal(int palette, VIRaster &raster, VIDictionary &dictionary);
};

// The geometry of one flora model: a buffer of packed positions and texture
// coordinates. The radial flora draws its instances straight from the
// buffer and palette; as a sprite it draws and picks like any other and
// never collides.
class VIFloraSprite : public VIMeshSprite {
 public:
  VIFloraSprite() { type = VISpriteFlora; }

  int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass) override;
  int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster) override;
  int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent) override;
  int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
              VICollide &collide) override;
};
