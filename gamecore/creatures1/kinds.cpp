/*
 * Gives the creature kinds their common steps as free functions that work on the creature, item,
 * light or link passed in and keep no state of their own between calls. Larger steps are built
 * from smaller ones: a boss fight starts through the meter update, a ramp attribute goes through
 * the plain attribute writer, and a blood pool is a ground decal of fixed size. Randomness comes
 * from the creature's own generator, so the number and order of draws in a step are part of its
 * behaviour. Timers, state, animation and chunk selection live in the creature, which callers pass
 * in again frame after frame.
 */
#include "gamecore/creatures1/kinds.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/creatures1/insects/spiders.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/script.h"
#include "gamecore/world/world.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/props/gore.h"
#include "gamecore/sound/sound.h"
#include "gamecore/skills/skill.h"
#include "gamecore/objects/game.h"
#include "gamecore/ui/hud.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/skills/wizard/frostshock.h"
#include "gamecore/skills/wizard/storms.h"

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

PhProp* creatureDropHeldWeapon(Creature* c, int row, int textureOffset, int propFlags) {
  // Row 0 is not a weapon here: its name is passed to the prop ahead of the model and texture
  // names, so a row of 0 or less makes nothing.
  if (!c->resMap || row <= 0) return nullptr;
  // The creature's own position stands in for the hand when it has no model to take the attachment
  // from.
  Point3 hand = c->pos, dir{};
  if (_modelHeader* body = c->getModel())
    modelGetCharAttachmentPos(body, c->pos, static_cast<short>(c->yaw - 16384), &c->anim, 0, &hand, &dir, 1.0f);
  void* block = GameObject::operator new(sizeof(PhProp));
  if (!block) return nullptr;
  return new (block) PhProp(hand, c->resMap[0].name, c->resMap[row].name, c->resMap[row + textureOffset].name, 1, propFlags,
                            nullptr, c->scale);
}

// Writes byte by byte, so the offset needs no alignment and the layout does not depend on the
// machine: 0x01020304 is stored as 04 03 02 01. There is no size parameter, so the caller must
// have room for four bytes at the offset.
void creaturePutWord(void* record, int offset, int32_t value) {
  uint8_t* p = static_cast<uint8_t*>(record) + offset;
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t creatureGetWord(const void* record, int size, int offset, int32_t absent) {
  // The whole word has to fit: in a record of 40 bytes offset 36 is the last one read, and 37
  // already gives the absent value.
  if (offset < 0 || offset + 4 > size) return absent;
  const uint8_t* p = static_cast<const uint8_t*>(record) + offset;
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void creatureBloodDecal(Creature* c, Point3 at) {
  // In a network game the decal goes ahead even at blood level 0, so its two random values are
  // drawn there whatever the setting.
  if (g_BloodLevel <= 0 && !netNetworkMode) return;
  creatureGroundDecal(c, at, 25, 10, 0);
}

// The size is a remainder, so sizeSpan must not be 0.
void creatureGroundDecal(Creature* c, Point3 at, int baseSize, int sizeSpan, int kind) {
  const short turn = static_cast<short>(c->eRand());
  const int size = baseSize + c->eRand() % sizeSpan;
  floorAdd(at, turn, static_cast<float>(size), kind, 1);
}

bool creatureDrawExclamation(GameObject* o, int screenYOffset) {
  if (!gameCam || gameCam->GetMode() != 1) return false;
  char* function = o->findTagString("exclamation", 0);
  // The script function is run anew on each call that gets this far, so its answer can switch the
  // icon on and off from frame to frame.
  if (!function || scriptStart(function) != 1) return false;
  if (!lumpQuery("icons.lmp")) return false;
  auto* icon = static_cast<_texture*>(lumpFindResource("icons.lmp", "exclaim.tex"));
  if (!icon) return false;
  Point3 above = {o->pos.x, o->pos.y, o->pos.z + (o->findTagString("exclamationShort", 0) ? 48.0f : 72.0f)};
  Point3 view;
  // The transform gives homogeneous coordinates; a w of 0 has to leave before the divide.
  const float w = matTransform(&view, &worldViewMatrix, &above);
  if (w == 0.0f) return false;
  view = {view.x / w, view.y / w, view.z / w};
  // With the sine between -1 and 1 the alpha swings from 96 to 128. It is then shifted into the
  // top byte above the grey: 112 gives 0x70808080.
  const int alpha = 112 + static_cast<int>(16.0f * isin(frameAngle(1024)));
  _textureDrawColor(icon, static_cast<int>(view.x * 0.5f) + 229, static_cast<int>(view.y) + screenYOffset, 5,
                    0x808080u | (static_cast<unsigned>(alpha) << 24));
  return true;
}

float kindLength(Point3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

Point3 kindNormalise(Point3 a) {
  const float l = kindLength(a);
  return l > 0.0f ? kindScale(a, 1.0f / l) : Point3{0, 0, 0};
}

void kindAddAttribute(item::description* item, int id, int low, int high) {
  // The scan stops at the first slot that fits, so an id keeps to one slot as long as the slots
  // are filled from the front without gaps. Adding the same id again replaces its values instead
  // of summing them.
  for (auto& a : item->attributes)
    if (a.id == -1 || a.id == id) {
      a.id = static_cast<int16_t>(id);
      a.value[0] = static_cast<int16_t>(low);
      a.value[1] = static_cast<int16_t>(high);
      a.value[2] = 0;
      return;
    }
}

void kindLightSetUp(Light* light, int r, int g, int b, int a, float radius, float worldKind, Point3 at) {
  const int16_t c[4] = {static_cast<int16_t>(r), static_cast<int16_t>(g), static_cast<int16_t>(b),
                        static_cast<int16_t>(a)};
  light->mode = 0;
  light->floor = 0;
  for (int i = 0; i < 4; ++i) {
    light->colour[i] = c[i];
    light->worldColour[i] = static_cast<uint16_t>(c[i]);
  }
  light->worldKind = worldKind;
  light->position = at;
  lightSetRadius(light, radius);
}

void kindLink(ListHead* link, GameObject* o) {
  // The old link is dropped first, so the head never holds two objects; passing null therefore
  // just clears it.
  listDestroy(link);
  if (o) listOnewayLink(link, &o->listReference, o);
}

_drawRecord* creatureDrawHolding(Creature* c, int textureRow, int heldRow) {
  _modelHeader* body = c->getModel();
  // The body is drawn first because the attachment is placed from the draw record it returns;
  // without a record the held model is left out.
  _drawRecord* record = c->draw(body, static_cast<_texture*>(c->resource(textureRow)), nullptr);
  auto* held = heldRow ? static_cast<_modelHeader*>(c->resource(heldRow)) : nullptr;
  if (held && body && record)
    modelDrawAttachment(held, static_cast<_texture*>(c->resource(heldRow + 1)), 0, body, record,
                        static_cast<unsigned long>(-1), -1, 0);
  return record;
}

GutChunk* kindThrowBodyPart(Creature* c, int groups, const char* lump, const char* model, const char* texture,
                            int physicsFlags, int kind, float scale) {
  _modelHeader* body = c->getModel();
  // The chunks to throw are those visible before the change and hidden after it: with 1111 before
  // and 1100 after, the mask is 0011. The mask must be taken before chunkSelection changes. The
  // groups stay hidden even when no block is free for the gore chunk.
  const uint64_t before = body ? modelGetActiveChunks(body, c->chunkSelection) : c->activeChunks;
  c->chunkSelection |= groups;
  if (body) c->activeChunks = modelGetActiveChunks(body, c->chunkSelection);
  void* block = GameObject::operator new(sizeof(GutChunk));
  if (!block) return nullptr;
  return new (block) GutChunk(c->pos, c->yaw, body, &c->anim, lump, model, texture,
                              static_cast<long>(before & ~c->activeChunks), physicsFlags, kind, scale);
}

void kindShowBossHealth(Creature* boss, const char* meterKey) {
  std::snprintf(bossMeterName, sizeof bossMeterName, "%s", meterKey);
  // The health is copied, not linked, so the meter moves only when this is called again.
  bossMeterCurrent = static_cast<int32_t>(boss->health);
}

void kindStartBossFight(Creature* boss, const char* meterKey, const char* music) {
  kindShowBossHealth(boss, meterKey);
  soundResetStream(0);
  soundStartMusic(music, 0x103);
}

bool creatureBiteOver(Creature* c) {
  // Unlike a swing, a bite whose timer has already run out is reported over even while its
  // animation still plays.
  if (!(c->anim.flags & 8)) --c->stateTimer;
  return c->stateTimer <= 0;
}

bool creatureSwingOver(Creature* c) {
  if (c->anim.flags & 8) return false;
  return --c->stateTimer <= 0;
}

void kindAddRampAttribute(Creature* c, item::description* item, int skill, int id, bool spread) {
  const int low = static_cast<int>(skills[skill]->evaluateCreatureRampAtRank(0, static_cast<int>(worldDifficulty)));
  // A low of 50 and a random 0.5 give a high of 55. Without spread no random value is drawn.
  const int high = spread ? low + static_cast<int>(static_cast<float>(low) * 0.2f * c->eRandf()) : low;
  kindAddAttribute(item, id, low, high);
}

short kindAimWithin(Creature* c, Point3 target, int limit) {
  // The cast to short wraps the difference to the shorter way round. Facing 32000 with the target
  // at -32000, the raw -64000 becomes 1536; a limit of 1000 cuts that to 1000, and the result
  // wraps to -32536.
  int off = static_cast<short>(iatan2(target.y - c->pos.y, target.x - c->pos.x) - c->yaw);
  if (off > limit) off = limit;
  if (off < -limit) off = -limit;
  return static_cast<short>(c->yaw + off);
}

void kindRaiseChunk(GutChunk* g, float up) {
  // Null is accepted, so the result of kindThrowBodyPart can be passed straight in.
  if (!g) return;
  g->zVel += up;
  g->body.momentum.z += up * 0.02f;
}

void kindStartIdle(Creature* c, int row) {
  animInitState(&c->anim);
  if (AnimationHeader* a = c->animationRow(row)) animAdd(&c->anim, a, kAnimLoop);
  // Must follow the add, since it moves the time of animations already in the state.
  animRandomizeTime(&c->anim);
}

void kindSinkCorpse(Creature* c, int t, float* sinkDepth) {
  if (t > 80) {
    for (int i = 0; i < 3; ++i) {
      const Point3 u = c->eRandv(), w = c->eRandv();
      Point3 at = {c->pos.x + 20.75f * u.x, c->pos.y + 20.75f * u.y, c->pos.z + 20.75f * 0.75f * u.z + 0.07f};
      Point3 v = {4.75f * w.x, 4.75f * w.y, 0.0f};
      P_AddParticle(&ectopileParticle1, &at, &v, 0.0f);
    }
    *sinkDepth += 0.15f;
    // Measured from the true height, so pos.z must not already be lowered by the depth;
    // kindRunUnsunk provides that.
    c->smoothZ = c->pos.z - *sinkDepth;
  }
  if (t > 240) objectAddToDeleteList(c);
}

bool kindRunHurtOrStun(Creature* c, int afterStun) {
  if (c->state == kStateHit) {
    if (!(c->anim.flags & 16)) c->setState(kStatePursue);
    return true;
  }
  if (c->state == kStateStunned) {
    // The comparison is strict: a stun until 100 still holds at clock 100 and ends at 101. True is
    // returned on the ending frame too.
    if (c->stunUntil < c->clock) c->setState(afterStun);
    return true;
  }
  return false;
}

Sparks* kindCastFireBolt(Creature* c, GameObject* enemy, int rank) {
  Skill* skill = skills[kSkillShockOfFire];
  float ramp[4];
  for (int i = 0; i < 4; ++i) ramp[i] = static_cast<float>(skill->evaluateRampAtRank(i, rank, c));
  const int low = static_cast<int>(ramp[0]);
  const int high = low + static_cast<int>(static_cast<float>(low) * 0.2f * (c->eRand() / 65536.0f));
  const float speed = ramp[3];
  // The lead depends on the bolt's speed, so ramp 3 is read before aiming and the same value sets
  // the velocity.
  const short shot = c->creatureFindLeadYaw(enemy, speed);
  return creatureNew<Sparks>(Point3{c->pos.x, c->pos.y, c->pos.z + 0.5f * c->height},
                             Point3{speed * icos(shot), speed * isin(shot), 0}, c, nullptr, nullptr, low, high,
                             static_cast<int>(ramp[1]), static_cast<int>(12.0f * ramp[2]));
}

FireStorm* kindCastFireStorm(Creature* c, Point3 aim, int rank) {
  return creatureNew<FireStorm>(rank, c, Point3{aim.x, aim.y, aim.z + 6.0f}, skills[kSkillFireStormSpell]);
}

ShockOfFrost* kindCastFrostShock(Creature* c, GameObject* enemy, int rank) {
  // The 350 feeds only the lead and is not handed to the spell, so the aim is right only while the
  // shock flies at that speed.
  const short shot = c->creatureFindLeadYaw(enemy, 350.0f);
  return creatureNew<ShockOfFrost>(Point3{c->pos.x, c->pos.y, c->pos.z + c->height * 0.5f}, shot, rank, c,
                                   skills[kSkillFrostShock]);
}

FrostStormSpell* kindCastFrostStorm(Creature* c, Point3 aim, int rank) {
  float ramp[4];
  for (int i = 0; i < 4; ++i) ramp[i] = static_cast<float>(skills[kSkillFrostStorm]->evaluateRampAtRank(i, rank, c));
  const Point3 drift = {icos(c->yaw) * ramp[3], isin(c->yaw) * ramp[3], 0.0f};
  return creatureNew<FrostStormSpell>(aim, static_cast<int>(50.0f * ramp[2]), 12.0f * ramp[1], ramp[0], c, drift);
}

// The reference to an array of eight makes the compiler refuse a list of another length.
void kindSetHalo(item::description* item, const int16_t (&colours)[8]) {
  for (int i = 0; i < 4; ++i) item->haloColor[i] = colours[i], item->haloColor2[i] = colours[4 + i];
}
