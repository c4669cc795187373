// Harm reaching a player: msg_hurt only gathers (a frontal blow on a raised
// block is settled at once), and once a step the damage handler turns what
// was gathered into a knock-back, a knock-down or a flinch, takes the health
// and, at none left, kills the player. Also the block test and its sparks,
// the regeneration of health and energy and two questions about the local
// players. The block reaction, gut chunk and flinch draws come from the
// synchronised state in the same order on every console.
#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxcreature.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/gore.h"
#include "gamecore/sound/sound.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/player/player.h"
#include "gamecore/player/recall.h"
#include "gamecore/skills/registry.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"

// Raised when a local player starts a hurt reaction or dies.
uint8_t netForceLocalUpdate = 0;
uint32_t playerGameFlags[4];
// Both hooks return a percentage that playerRegenerateEnergy adds to its rate. Either may be null,
// which skips that bonus.
float (*playerBlessedRegen)(Player* who) = blessingRegenShare;
float (*playerSkillRegen)(int rank) = regenerationRegenShare;

namespace {

constexpr int kSlotHitReaction = 7, kSlotBlockHit = 9, kSlotBlockOpen = 10;
constexpr long long kFeatBindWound = 0x10, kFeatMeditation = 0x200;
constexpr int kAttributeHealthRegen = 11, kAttributeManaRegen = 12;

// A rel in the front quarter: within 45 degrees of the facing.
bool frontal(int rel) { return rel < -0x5FFF || rel >= 0x6000; }

// The newest layer fades out at once when five or more are held.
void fadeNewest(AnimationState& a) {
  // Both callers are about to add a one-shot, so the top layer is sent away first when the stack
  // is this full. The early return also keeps count - 1 a valid index.
  if (a.count < 5) return;
  animComponent& top = a.slots[a.count - 1];
  top.outWeight = std::min(top.outWeight, 1.0f);
  top.outRate = -0.1f;
}

float attributeOf(const item::description* d, int id) {
  const item::description::Attribute* a = item::findAttribute(d, id);
  return a ? static_cast<float>(a->value[0]) : 0.0f;
}

// The rate times 1 + 1 % of an attribute of every equipped item.
float equipmentBonus(const playerStruct& rec, float rate, int id) {
  // The bonuses compound from item to item: two pieces with 10 each give 1.1 * 1.1 = 1.21. An item
  // without the attribute multiplies by 1.
  for (int slot = 0; slot < 16; ++slot)
    if (const item::description* d = rec.equipped(slot))
      if (d->entry()) rate *= 1.0f + 0.01f * attributeOf(d, id);
  return rate;
}

// A pending pool flows in at its rate; an overfill empties it at once.
void flowPending(float& current, float maximum, float& pending, float rate) {
  // With current 98, maximum 100, pending 10 and rate 5, the value stops at 100 and the rest of
  // the pool is dropped.
  if (pending <= 0.0f) return;
  current += rate;
  if (current > maximum) {
    current = maximum;
    pending = 0.0f;
  }
  pending = std::max(pending - rate, 0.0f);
}

}  // namespace

// Gathers one blow for playerDamageHandler. Damage adds up and the kinds are merged, so several
// blows between two runs of the handler are settled there as one.
void Player::msg_hurt(float damage, GameObject* attacker, int kinds) {
  const int n = playerNumber & 3;
  // In these situations the blow is dropped entirely: no damage, kinds or attacker are kept for
  // later.
  if (recallOn || noControlCountdown || vehicle || std::strcmp(levelName.current, "actintro") == 0 ||
      jumpGateJumping() || gameControlPaused)
    return;
  // This comes before the block test, so a fully blocked blow changes the screen colour as well.
  if (interfaceOn && netPlayerIsLocal(n)) engineSetScreenColor(64, 0, 0, 0);
  if (attacker && state == 8 && !(kinds & kHurtUnblockable)) {
    // The draw is made before either animation is looked up, so a missing animation does not
    // change the number of draws. About 31 % of blows get the block-hit animation, the rest the
    // other one.
    const int r = randNext(&syncRandState);
    if (r >= 45000) {
      if (AnimationHeader* a = wieldAnimation(kSlotBlockHit)) animAddOneShot(&anim, a, 0.1f, 0.1f, 0x812);
    } else if (AnimationHeader* a = wieldAnimation(kSlotBlockOpen)) {
      animAddOneShot(&anim, a, 0.2f, 0.2f, 0x812);
    }
    const float dot = icos(yaw) * (attacker->pos.x - pos.x) + isin(yaw) * (attacker->pos.y - pos.y);
    // A positive dot product means the attacker is somewhere in the front half, 90 degrees to
    // either side. The block animation plays for blows from behind too, but those keep their full
    // damage.
    if (dot > 0.0f) {
      if (AnimationHeader* a = fxSequence("hit_mtlplate_bludg_med.anm")) soundPlaySequence(a, pos, 1.0f);
      playerBlockSparks(0);
      // Only the damage is reduced. The kinds are still gathered below, so a fully blocked blow
      // can push the player back.
      damage = (kinds & kHurtHalfThroughBlock) ? damage * 0.5f : 0.0f;
    }
  }
  // The shield works on what the block let through, so this must stay after the block test.
  if (auto* shield = static_cast<SpellHolyShield*>(checkIfSpellIsRunning(typeid(SpellHolyShield))))
    holyShieldAbsorb(shield, &damage, &player[n].energy);
  hurtKinds |= static_cast<uint32_t>(kinds);
  damageTaken += damage;
  if (attacker) {
    // The test reads the merged kinds, so an earlier blow gathered with the keep-direction flag
    // also holds the direction. hurtYaw points from the attacker towards the player, the way the
    // blow pushes.
    if (!(hurtKinds & kHurtKeepDirection))
      hurtYaw = static_cast<int16_t>(0x4000 - iatan2(pos.x - attacker->pos.x, pos.y - attacker->pos.y));
    rememberAttacker(attacker);
  }
  if (damageTaken > 0.0f) playerGameFlags[n] |= 1;
}

// The hit reaction of the wield mode, with the state it puts the player in.
void Player::hurtReaction(int level, int rel) {
  const int n = playerNumber & 3;
  // State 3 is set even when no animation is found or the same one is already playing.
  // playerDamageHandler relies on it to avoid a second reaction to the same blow.
  state = 3;
  stateFrame = frameNm;
  if (netPlayerIsLocal(n)) netForceLocalUpdate = 1;
  playerPlaySound(n, 12);
  // Level 1 is the short reaction taken from the wield mode's animations; higher levels go on to a
  // directional knock-down.
  if (level <= 1) {
    fadeNewest(anim);
    if (AnimationHeader* a = wieldAnimation(kSlotHitReaction)) animAddOneShot(&anim, a, 0.1f, 0.1f, 0xA);
    return;
  }
  const int w = player[n].wieldMode;
  char name[32];
  std::strcpy(name, w == 2 || w == 3 ? "knockdown2_" : "knockdown1_");
  // The blow's direction relative to the facing picks the clip: a from the front, b from behind, c
  // and d from the sides. A rel of 0 pushes the player forwards, so it came from behind and takes
  // b.
  std::strcat(name, frontal(rel) ? "a.anm" : rel <= -0x2000 ? "c.anm" : rel <= 0x2000 ? "b.anm" : "d.anm");
  // A knock-down already playing is left to run on and is not started again from its first frame.
  if (playerIsAnimPlaying(name)) return;
  fadeNewest(anim);
  if (AnimationHeader* a = ownAnimation(name)) animAddOneShot(&anim, a, 0.1f, 0.1f, 0x80A);
}

// Settles what msg_hurt gathered: reaction first, then health, then death or a flinch. Every way
// out clears hurtKinds, so the kinds of one blow do not leak into the next.
void Player::playerDamageHandler() {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  // Harm gathered during a cut scene or dialogue is thrown away, not saved up, unless it is
  // forced.
  if (!(hurtKinds & kHurtForced) && (cutMode || DLG_Active())) {
    hurtKinds = 0;
    damageTaken = 0.0f;
    return;
  }
  int level = 0;
  // The first match wins, so a merged blow carrying both the first and the heavy knock-back gets
  // level 1 and force 100.
  if (hurtKinds & kHurtKnockBack1) {
    level = 1;
    hurtForce = 100.0f;
  } else if (hurtKinds & kHurtKnockBack2) {
    level = 2;
    hurtForce = 150.0f;
  } else if (hurtKinds & kHurtKnockBack3) {
    level = 3;
    hurtForce = 200.0f;
  } else if (hurtKinds & kHurtKnockBackHeavy) {
    level = 3;
    hurtForce = 250.0f;
  }
  if (level && state != 4) {
    // The cast wraps the difference to a signed half circle, so 0xE000 becomes -0x2000 and the
    // quarter tests hold across the wrap.
    const int rel = static_cast<int16_t>(hurtYaw - yaw);
    // A raised block facing the blow turns a knock-down into the short reaction, while hurtForce
    // keeps its value.
    if (state == 8 && frontal(rel)) level = 1;
    hurtReaction(level, rel);
  }
  // This comes after the knock-back, so a blow without damage can still move the player.
  if (damageTaken <= 0.0f || state == 4) {
    hurtKinds = 0;
    return;
  }
  float damage = damageTaken;
  // The cheat removes just the damage; the blood, the hit flash and a possible flinch still
  // follow. Forced harm gets through it.
  if (cheatInvulnerability && !(hurtKinds & kHurtForced)) damage = 0.0f;
  rec.health -= damage;
  const Point3 at = {pos.x, pos.y, pos.z + 36.0f};
  // A network game enters here even with blood turned off, because the draw below must be made on
  // every console whatever its own setting.
  if ((g_BloodLevel > 0 || netNetworkMode) && (hurtKinds & (kHurtBlunt | kHurtPiercing | kHurtSlashing))) {
    if (g_BloodLevel > 0) addEffect(0, at);
    // One blow in eight throws a chunk.
    if (((randNext(&syncRandState)) & 7) == 0)
      if (void* block = GameObject::operator new(sizeof(GutChunk))) new (block) GutChunk(at, 2, 1, 1.0f);
  }
  // The health has to be reduced before this test, since the effect is meant for a killing blow.
  if ((hurtKinds & kHurtDisintegrate) && rec.health <= 0.0f)
    disintegrationEffect(this, getModel(), &anim, pos, yaw, 1.0f, 0.0f, 0);
  damageTaken = 0.0f;
  flags |= kObjHitFlash;
  if (rec.health <= 0.0f) {
    flags |= 0x108;
    // The object and the record each hold a health value; both are set to 0 so that neither stays
    // negative or out of date.
    rec.health = 0.0f;
    health = 0.0f;
    AnimationHeader* death = nullptr;
    const int t = rec.characterType;
    // Row 2 is tried for these character types in wield mode 2, with row 1 as the fallback. If
    // neither exists the player still dies, without an animation.
    if (rec.wieldMode == 2 && (t == 0 || t == 1 || t == 4 || t == 5 || t == 8 || t == 9)) death = animationRow(2);
    if (!death) death = animationRow(1);
    if (death) animAddTransitionTo(&anim, death, 0.5f, 0x206);
    flags |= kObjPassable;
    state = 4;
    stateFrame = frameNm;
    // The living are counted again only once health and state show the death.
    enumerateAlivePlayers();
    if (netPlayerIsLocal(n)) {
      gameNetKick(1);
      netForceLocalUpdate = 1;
    }
    if (nmPlayers >= 2) {
      // Player 0 is paired with player 1, and any other player with player 0.
      const int companion = n == 0 ? 1 : 0;
      if (player[companion].health > 0.0f) playerPlaySound(companion, 3);
    }
    hurtKinds = 0;
    return;
  }
  health = rec.health;
  // State 3 here includes a reaction started above, so one blow does not set off two. A slam under
  // way is not broken by a flinch.
  if ((hurtKinds & kHurtNoFlinch) || state == 3 || attackRequest == 2) {
    hurtKinds = 0;
    return;
  }
  // The chance is 4 % without stun resistance, 2 % at 0.5 and none from 1 upwards.
  const float p = std::max(0.04f * (1.0f - rec.stunResistance), 0.0f);
  // The draw is made before the always-flinch flag is looked at, so that flag does not change the
  // number of draws.
  const int draw = randNext(&syncRandState);
  if (static_cast<float>(draw) < p * 65536.0f || (hurtKinds & kHurtAlwaysFlinch))
    hurtReaction(1, static_cast<int16_t>(hurtYaw - yaw));
  hurtKinds = 0;
}

// A weapon of class 4 held in both hands rules out blocking; otherwise any weapon or shield will
// do. Bare hands cannot block.
int playerCanBlock(int n, int) {
  const playerStruct& rec = player[n & 3];
  const item::description* both = rec.equipped(item::kSlotBothHands);
  if (both && both->entry() && both->entry()->weaponClass == 4) return 0;
  for (int slot : {int(item::kSlotBothHands), int(item::kSlotWeapon), int(item::kSlotShield)})
    if (const item::description* d = rec.equipped(slot))
      if (d->entry()) return 1;
  return 0;
}

void playerPlayFx(const char* name, GameObject* on) {
  if (AnimationHeader* a = fxSequence(name)) soundPlaySequence(a, on, 1.0f);
}

// Without a body model the result is the player's own position, so callers get a usable point
// either way.
Point3 playerAttachmentPoint(Player* p, int point) {
  Point3 at = p->pos, dir;
  if (p->bodyModel) modelGetCharAttachmentPos(p->bodyModel, p->pos, p->yaw, &p->anim, point, &at, &dir, 1.0f);
  return at;
}

Point3 playerHandPoint(Player* p) {
  const Point3 a = playerAttachmentPoint(p, 0), b = playerAttachmentPoint(p, 1);
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

// The sparks use eRand and not the synchronised state, so this display leaves the draws shared by
// the consoles untouched.
void Player::playerBlockSparks(int) {
  playerPlayFx("hit_mtlplate_slash_miss.anm", this);
  Point3 origin = playerHandPoint(this);
  Point3 v = {10.0f * icos(yaw), 10.0f * isin(yaw), 10.0f};
  for (int i = 0; i < 50; ++i) {
    Point3 r;
    // Points outside the unit sphere are drawn again, which spreads the directions evenly and does
    // not favour the corners of the cube.
    do {
      r.x = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
      r.y = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
      r.z = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
    } while (r.x * r.x + r.y * r.y + r.z * r.z > 1.0f);
    // v carries over from spark to spark, so the burst wanders away from its first direction,
    // forwards and up, by at most 5 a step.
    v = {v.x + 5.0f * r.x, v.y + 5.0f * r.y, v.z + 5.0f * r.z};
    P_AddParticle(&trailParticleSpark, &origin, &v, 0.0f);
  }
}

void Player::playerRegenerateHealth() {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  if ((flags & kObjPredictionCopy) || rec.health <= 0.0f) return;
  if (rec.health < rec.maxHealth) {
    // Each call restores 0.01 % of the maximum: 0.02 for a maximum of 200. Bind Wound at rank 3
    // raises that by half to 0.03.
    float rate = rec.maxHealth * 0.0001f;
    if (const int b = playerGetFeatRank(n, kFeatBindWound); b > 0) rate *= 1.2f + 0.1f * static_cast<float>(b);
    // Added after the feat, so the feat does not multiply it, while the equipment bonus does.
    rate += static_cast<float>(abilityBonus[3]) * 0.0001f;
    rate = equipmentBonus(rec, rate, kAttributeHealthRegen);
    rec.health = std::min(rec.health + rate, rec.maxHealth);
  }
  // This stands outside the test above so that a pool still pending at full health is emptied.
  flowPending(rec.health, rec.maxHealth, rec.pendingHealth, rec.healthPotionRate);
  health = rec.health;
}

void Player::playerRegenerateEnergy() {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  if ((flags & kObjPredictionCopy) || rec.health <= 0.0f) return;
  if (rec.energy < rec.maxEnergy) {
    float rate = rec.maxEnergy * 0.0001f;
    if (const int m = playerGetFeatRank(n, kFeatMeditation); m > 0) rate *= 1.2f + 0.15f * static_cast<float>(m);
    rate += static_cast<float>(abilityBonus[1]) * 0.0001f;
    // Class 0 has no natural energy gain. The multipliers below then work on zero, but a pending
    // pool still flows in.
    if (rec.playerClass == 0) rate = 0.0f;
    rate = equipmentBonus(rec, rate, kAttributeManaRegen);
    if (playerBlessedRegen) rate += rate * 0.01f * playerBlessedRegen(this);
    // The skill works on the rate already raised by the blessing, so the two percentages compound.
    if (const int k = playerGetSkillRank(n, kSkillRegeneration); k != 0 && playerSkillRegen)
      rate += rate * 0.01f * playerSkillRegen(k);
    rec.energy = std::min(rec.energy + rate, rec.maxEnergy);
  }
  flowPending(rec.energy, rec.maxEnergy, rec.pendingEnergy, rec.energyPotionRate);
}

void Player::playerEvadeHandler(pad*) {}

// Returns 1 when no living player is local, which includes the case of nobody being alive.
int playerNetDead() {
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i)
    if (netPlayerIsLocal(playersAlive[i])) return 0;
  return 1;
}

int playerLocalPlayerBusy() {
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    const int n = playersAlive[i];
    if (!netPlayerIsLocal(n)) continue;
    const Player* p = playerGetObject(n);
    // The first living local player decides the answer; a second one on the same console is not
    // looked at.
    return p && (p->flags & kPlayerBusy) ? 1 : 0;
  }
  return 0;
}
