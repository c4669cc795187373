// Stand-in for the front-end scene's later pieces (see frontend_scene.h):
// recorded calls for the effect-volume and time-of-day set-up and for the
// character's looks, emitters and weapon trails, and one plain sprite class
// that stands for the sprite kinds not built yet.
#include "standins/frontend_scene.h"

#include <new>
#include <string>

#include "frontend/core/vicsprite.h"
#include "frontend/core/vidictionary.h"
#include "frontend/core/viscene.h"
#include "standins/calls.h"

int VIScene::CalcOutdoorsIntensity(VICamera &) {
  standinRecord("VIScene::CalcOutdoorsIntensity");
  return 0;
}

int VIScene::SetupTimeOfDay(VICamera &, const VITerrainProfileBlend &, int) {
  standinRecord("VIScene::SetupTimeOfDay");
  return 0;
}

int VIScene::SetupTimeOfDayFog(const VITerrainProfileBlend &, int) {
  standinRecord("VIScene::SetupTimeOfDayFog");
  return 0;
}

// The character's looks, sounds, emitters and weapon trails: recorded, nothing
// changes.
int VICSprite::InitTextSlots(VIRaster &) {
  standinRecord("VICSprite::InitTextSlots");
  return 0;
}

int VICSprite::SetHair(int style, int countA, int countB, VIScene &) {
  standinRecord("VICSprite::SetHair " + std::to_string(style) + " " + std::to_string(countA) + " " +
                std::to_string(countB));
  return 0;
}

int VICSprite::CreateParticleEmitters(VIScene &) {
  standinRecord("VICSprite::CreateParticleEmitters");
  return 0;
}

int VICSprite::UpdateParticleEmitters(VICamera &, VIScene &, VIRaster &, VIMatrix44 &) {
  standinRecord("VICSprite::UpdateParticleEmitters");
  return 0;
}

int VICSprite::ProcessWeaponTrails(VICamera &, VIScene &, VIMatrix44 &) {
  standinRecord("VICSprite::ProcessWeaponTrails");
  return 0;
}

int VIEffectVolume::GlobalInit(VIScene *) {
  standinRecord("VIEffectVolume::GlobalInit");
  return 0;
}

int VIEffectVolume::GlobalFree() {
  standinRecord("VIEffectVolume::GlobalFree");
  return 0;
}

int VIScene::InitTimeOfDay() {
  standinRecord("VIScene::InitTimeOfDay");
  return 0;
}

int VIScene::SetPersonalLight(const VIVect3 &location, float maximum, const VIColor32F &colour) {
  standinRecord("VIScene::SetPersonalLight");
  personalLightLocation = location;
  personalLightMaximum = maximum;
  personalLightColour = colour;
  return 0;
}

namespace {

// Stands for a sprite kind until the kind exists: it holds nothing, so
// copying keeps its bounds and releasing only leaves the dictionary.
class VIStandinSprite : public VISprite {
 public:
  explicit VIStandinSprite(VISpriteType t) { type = t; }

  int Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) override {
    VIStandinSprite *copy = new (std::nothrow) VIStandinSprite(type);
    if (!copy) return -1;
    copy->CopyBase(*this);
    return scene.AddSprite(copy, permanent);
  }

  int Release(VIScene &, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) override {
    if (id != 0 && dictionary.Remove(*this) < 0) return -1;
    return 0;
  }
};

}  // namespace

VISprite *VIStandinNewSprite(VISpriteType type) {
  standinRecord("VINewSprite " + std::to_string(static_cast<int>(type)));
  return new (std::nothrow) VIStandinSprite(type);
}
