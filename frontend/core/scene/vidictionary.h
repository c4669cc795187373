// The front end's resource dictionary: the name hash of every registered
// resource mapped to its type and its handle in the owner's store. It owns
// nothing; an owner removes its resource's entry when the last reference
// goes, before the object is destroyed.
#pragma once

#include <cstdint>

#include "frontend/core/base/vimap.h"
#include "frontend/core/files/viresource.h"

enum VIResourceType : int32_t {
  VIResourceNone = 0,
  VIResourceSurface = 1,
  VIResourceMaterial = 2,
  VIResourceMaterialPal = 3,
  VIResourceSimpleSprite = 4,
  VIResourceHierSprite = 5,
  VIResourceHierAnimation = 6,
  VIResourceSkinSprite = 7,
  VIResourceRefMap = 8,
  VIResourceCharacterSprite = 9,
  VIResourceCollBuffer = 10,
  VIResourcePrimBuffer = 11,
  VIResourceFont = 12,
  VIResourceSprite = 13,
  VIResourceSound = 14,
  VIResourceLODSprite = 15,
  VIResourcePointLight = 16,
  VIResourceSoundSprite = 17,
  VIResourceParticleDefinition = 18,
  VIResourceParticleSprite = 19,
  VIResourceGroupSprite = 20,
  VIResourceSpellEffect = 21,
  VIResourceStaticLighting = 22,
  VIResourcePointSprite = 23,
  VIResourceStreamAudioSprite = 24,
  VIResourceFloraSprite = 25,
  VIResourceEffectVolumeSprite = 26,
};

class VIDictionary {
 public:
  struct VIDictEntry {
    VIResourceType type = VIResourceNone;
    int32_t index = -1;
  };

  VIDictionary() = default;
  ~VIDictionary() { Clear(); }
  VIDictionary(const VIDictionary &) = delete;
  VIDictionary &operator=(const VIDictionary &) = delete;

  // Room for n entries; the map grows past it. -1 when it cannot be set up.
  int Init(int n);
  int Size() const { return map.Size(); }
  // Forgets every entry; the resources are untouched.
  int Clear();
  // Writes the id into the resource, then registers {type, index} under it
  // unless the id is already there (the first entry stays). -1 only when the
  // map cannot grow.
  int Add(VIResource &resource, unsigned int id, VIResourceType type, int index);
  // 1 with the outputs set when the id is registered, else 0.
  int Find(unsigned int id, VIResourceType &type, int &index) const;
  // 1 when the id is registered with exactly this type.
  int FindTyped(unsigned int id, VIResourceType type, int &index) const;
  // Erases the entry of the resource's id; -1 when there is none.
  int Remove(VIResource &resource);

 private:
  VIMap<uint32_t, VIDictEntry> map;
};
