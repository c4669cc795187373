#include "gamecore/creatures1/kinds.h"

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/sound/sound.h"

void creatureBlendRow(Creature* c, int row, float time, int flags) {
  if (AnimationHeader* a = c->animationRow(row)) animAddTransitionTo(&c->anim, a, time, flags);
}

void creatureOneShotRow(Creature* c, int row, float blendIn, float blendOut, int flags) {
  if (AnimationHeader* a = c->animationRow(row)) animAddOneShot(&c->anim, a, blendIn, blendOut, flags);
}

void creaturePlayFx(GameObject* on, const char* name, float volume) {
  if (!lumpQuery("fx.lmp")) return;
  if (auto* s = static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name))) soundPlaySequence(s, on, volume);
}

PhProp* creatureDropHeldWeapon(Creature* c, int row) {
  if (!c->resMap || row <= 0) return nullptr;
  Point3 hand = c->pos, dir{};
  if (_modelHeader* body = c->getModel())
    modelGetCharAttachmentPos(body, c->pos, static_cast<short>(c->yaw - 16384), &c->anim, 0, &hand, &dir, 1.0f);
  void* block = GameObject::operator new(sizeof(PhProp));
  if (!block) return nullptr;
  return new (block) PhProp(hand, c->resMap[0].name, c->resMap[row].name, c->resMap[row + 1].name, 1, 0x4101,
                            nullptr, c->scale);
}

void creaturePutWord(void* record, int offset, int32_t value) {
  uint8_t* p = static_cast<uint8_t*>(record) + offset;
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t creatureGetWord(const void* record, int size, int offset, int32_t absent) {
  if (offset < 0 || offset + 4 > size) return absent;
  const uint8_t* p = static_cast<const uint8_t*>(record) + offset;
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
