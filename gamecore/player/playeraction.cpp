// The busy states of the player's step: recovering from a hit, dead,
// casting (an ability of the registry or a feat), moved by a running
// ability, blocking, charging, the ground pound, the war cry and riding.
// Each frame of a state here does its part and decides when the player is
// free again.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/sound/sound.h"
#include "gamecore/player/player.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"

// The result can be null, so both users below test it before reading the slot.
spellStruct* playerCurrentSpell(int n);

ParticleDef oniSuckParticle(243, 17, 240, 234, 229, 27, 220, 119, 22.718f, 9.616f, 0.0f, 1, 2, 9, nullptr);
ParticleDef repulsionParticle(110, 107, 154, 159, 111, 107, 161, 0, 40.648f, 80.793f, 0.0f, 1, 1, 9, nullptr);

namespace {

// Offsets inside one 13-row block of the resource map; wieldAnimName adds the start of the block
// for the current wield mode.
constexpr int kSlotCast = 5, kSlotBlock = 8, kSlotBlockGo = 11, kSlotEvade = 12;
// A feat bit, passed to playerGetFeatRank. It has nothing to do with the animation layer flag
// 0x8000 used in runCast.
constexpr long long kFeatRepulsionBit = 0x8000;

// Predicted copies animate and play effects, but the states below use this test to keep them from
// dealing damage or queueing a repeat.
bool predictedCopy(const Player* p) { return (p->flags & kObjPredictionCopy) != 0; }

// The running spell a skill made on a creature (the bash and the shield bash
// are known by the ability that made them).
Spell* runningSpellOf(Creature* c, const Skill* k) {
  // Without this test a null skill would match any spell whose own skill is null.
  if (!k) return nullptr;
  for (__listNode* node = c->spells.first; node; node = node->next)
    if (Spell* s = static_cast<Spell*>(node->object); s && s->skill == k) return s;
  return nullptr;
}

// The last slot in use is the top layer. These helpers give null when the layer does not exist,
// and the fade functions accept null, so they can be chained without checks.
animComponent* topComponent(AnimationState& a) { return a.count > 0 ? &a.slots[a.count - 1] : nullptr; }
animComponent* belowTop(AnimationState& a) { return a.count > 1 ? &a.slots[a.count - 2] : nullptr; }
animComponent* withFlags(AnimationState& a, int mask) {
  const int i = animFindComponentWithFlags(&a, mask);
  return i >= 0 && i < a.count ? &a.slots[i] : nullptr;
}
// Changes only the rate, so the fade goes on from the layer's present outWeight; fadeOut restarts
// it from 1.
void fadeAt(animComponent* c, float rate) {
  if (c) c->outRate = rate;
}
void fadeOut(animComponent* c, float rate) {
  if (!c) return;
  c->outWeight = 1.0f;
  c->outRate = rate;
}


template <class T, class... Args>
T* makeObject(Args&&... args) {
  // Memory comes from GameObject's own allocator, which may give null; the constructor is then
  // skipped and the effect simply does not appear.
  void* block = GameObject::operator new(sizeof(T));
  return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

void castLight(Player* p, float r, float g, float b, float radius0, float radius1, float seconds) {
  makeObject<LightEffect>(Point3{p->pos.x, p->pos.y, p->pos.z + 36.0f}, r, g, b, -96.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                          radius0, radius1, 0.0f, seconds, static_cast<GameObject*>(nullptr), 0);
}

}  // namespace

void Player::stopCastSound() {
  // -1 means no sound is playing. Resetting to it makes repeated calls harmless, which matters
  // because state 4 calls this every frame.
  if (castSound != -1) soundStopSound(castSound);
  castSound = -1;
}

// Only turns the rates of change negative, so the glow dies away over time instead of vanishing at
// once.
void Player::endHandGlow() {
  const int n = playerNumber & 3;
  spellAlphaInc[n] = -1;
  lightInc[n] = -0.05f;
}

// Runs one frame of the current state. State 2 is the free state that finished actions return to;
// states without a case here are left untouched.
void Player::runActionState(pad* in) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  const int now = frameNm;
  switch (state) {
    case 3:
      // Cleans up a cast or block that was cut short. Clearing castStage or blockStarted makes
      // each cleanup run once; if both are set, the cast is handled this frame and the block on
      // the next. The fade goes to the layer under the top one.
      if (castStage) {
        stopCastSound();
        endHandGlow();
        fadeAt(belowTop(anim), -0.07f);
        castStage = 0;
      } else if (blockStarted) {
        fadeAt(belowTop(anim), -0.07f);
        blockStarted = 0;
      }
      playerAdvanceAnimation(1.0f);
      // The state lasts while this animation flag is set. Attack requests are dropped on leaving,
      // so one made before or during the recovery does not fire afterwards.
      if (!(anim.flags & 0x8)) {
        shotKind = 0;
        attackRequest = 0;
        state = 2;
        stateFrame = now;
        shotReleased = 0;
      }
      break;
    case 4:
      stopCastSound();
      endHandGlow();
      // Testing for equality adds the floor mark on one frame only, 150 frames after stateFrame.
      if (now - stateFrame == 150) {
        const Point3 h = playerHandPoint(this);
        // Two separate statements fix the order of the draws, which C++ leaves open between
        // function arguments. A second draw of 47 gives 47 % 10 + 25 = 32.
        const int r1 = randNext(&syncRandState);
        const int r2 = randNext(&syncRandState);
        floorAdd({h.x, h.y, pos.z}, static_cast<short>(r1), static_cast<float>(r2 % 10 + 25), 0, 1);
      }
      playerAdvanceAnimation(1.0f);
      break;
    case 5:
      runCast(in);
      break;
    case 6:
      if (predictedCopy(this)) {
        playerAdvanceAnimation(1.0f);
        break;
      }
      // Pressing the button again during a bash or shield bash asks for a repeat, but only while
      // the running spell says it can queue one.
      if (in->pressed & static_cast<uint32_t>(rec.spellButtonHeld))
        if (const spellStruct* s = playerCurrentSpell(n))
          if (s->type == kSkillBash || s->type == kSkillShieldBash)
            if (Spell* running = runningSpellOf(this, skillById(s->type)); running && running->canQueue()) spellRepeat = 1;
      break;
    case 8: {
      // Sampled before the animation advances. If block is still held once neither the evade nor
      // the block animation plays, the block animation is started again.
      const bool quiet = !playerIsAnimPlaying(wieldAnimName(kSlotEvade)) && !playerIsAnimPlaying(wieldAnimName(kSlotBlock));
      playerAdvanceAnimation(1.0f);
      if (AnimationHeader* go = wieldAnimation(kSlotBlockGo))
        if (!playerIsAnimPlaying(wieldAnimName(kSlotBlockGo))) animAddTransitionTo(&anim, go, 0.1f, 0x2801);
      if (in->held & static_cast<uint32_t>(blockButton[n])) {
        if (!blockStarted || quiet) {
          blockStarted = 1;
          if (AnimationHeader* a = wieldAnimation(kSlotBlock)) animAddTransitionTo(&anim, a, 0.1f, 0x803);
          state = 8;
        }
        // Holding block costs 0.02 a frame, so a meter of 1.0 is used up after 50 frames. Letting
        // go sets it to zero.
        rec.blockMeter -= 0.02f;
      } else {
        rec.blockMeter = 0.0f;
        blockStarted = 0;
        state = 2;
        blockRequest = 0;
        fadeAt(topComponent(anim), -0.1f);
        fadeAt(belowTop(anim), -0.1f);
      }
      if (playerGetSkillRank(n, kSkillLifeTap)) {
        Point3 h = playerHandPoint(this), r;
        // Redraws until the point lies inside the unit sphere, so directions are even rather than
        // bunched towards the corners of a cube: (0.8, 0.8, 0) has a squared length of 1.28 and is
        // rejected. The speed is at most 10.
        do {
          r.x = 2.0f * static_cast<float>(randNext(&syncRandState)) / 65536.0f - 1.0f;
          r.y = 2.0f * static_cast<float>(randNext(&syncRandState)) / 65536.0f - 1.0f;
          r.z = 2.0f * static_cast<float>(randNext(&syncRandState)) / 65536.0f - 1.0f;
        } while (r.x * r.x + r.y * r.y + r.z * r.z > 1.0f);
        Point3 v = {10.0f * r.x, 10.0f * r.y, 10.0f * r.z};
        P_AddParticle(&oniSuckParticle, &h, &v, 0.0f);
      }
      playerMove(1, in, nullptr);
      playerEvadeHandler(in);
      break;
    }
    case 9:
      // Slot 3 exists only when at least four layers are in use.
      if (anim.count > 3) {
        anim.slots[3].inRate = 0.1f;
        anim.slots[3].outWeight = 1.0f;
        anim.slots[3].outRate = 0.0f;
      }
      playerAdvanceAnimation(2.0f);
      playerMove(2, in, nullptr);
      break;
    case 10: {
      const int e = playerAdvanceAnimation(1.0f);
      // The returned bits are animation events. This sound and effect come before the
      // predicted-copy test, so a copy plays them too.
      if (e & 1) {
        playerPlaySound(n, 10);
        playerPlayFx("spel_bw_pound.anm", this);
      }
      // A copy stops here: no damage, no ground effect, and no return to state 2 from this case.
      if (predictedCopy(this)) break;
      if (e & 7) {
        // Events 1, 2 and 4 strike a quarter turn (16384) to one side, straight ahead and a
        // quarter turn to the other side. With yaw 0, event 1 hits 24 units along negative y. If
        // several bits arrive together, the lowest decides.
        const int dir = (e & 1) ? yaw - 16384 : (e & 2) ? yaw : yaw + 16384;
        const Point3 at = {pos.x + 24.0f * icos(dir), pos.y + 24.0f * isin(dir), pos.z + 60.0f};
        objectRadialDamage(this, at, 1, 0.0f, 48.0f, 0x40000, 0x40, 1);
      }
      if (e & 8)
        makeObject<GroundPoundEffect>(pos, yaw, skills[kSkillGroundPound], playerGetSkillRank(n, kSkillGroundPound),
                                      static_cast<GameObject*>(this));
      if (!(anim.flags & 0x8)) {
        fadeOut(topComponent(anim), -0.1f);
        stateFrame = now;
        state = 2;
      }
      break;
    }
    case 15:
      playerAdvanceAnimation(1.0f);
      // Equality again makes this happen once, 25 frames after effectStartFrame.
      if (effectStartFrame == now - 25)
        makeObject<LightEffect>(Point3{pos.x, pos.y, pos.z + 36.0f}, 255.0f, 155.0f, 0.0f, -96.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, 180.0f, 144.0f, 0.0f, 5.0f, static_cast<GameObject*>(this), 0);
      if (!(anim.flags & 0x20)) {
        fadeOut(topComponent(anim), -0.1f);
        effectStartFrame = now;
        state = 2;
      }
      break;
    case 16:
      if (predictedCopy(this) && (in->pressed & 0x10)) {
        state = 2;
        break;
      }
      playerAdvanceAnimation(1.0f);
      // The cast gives null for no vehicle or for an object of another type, and the position then
      // stays as it is. The grid update must follow, since pos may have just changed.
      if (Vehicle* v = dynamic_cast<Vehicle*>(vehicle)) v->GetPlayerPosition(n, &pos, &yaw);
      objectUpdateInGrid(this);
      if (!playerIsAnimPlaying("nw_seated.anm") && std::strcmp(levelName.current, "bronzeht") != 0) {
        AnimationHeader* a = ownAnimation("nw_seated.anm");
        if (!a) a = ownAnimation("nw_idlea.anm");
        if (a) animAddTransitionTo(&anim, a, 0.1f, 3);
      }
      break;
    default:
      break;
  }
}

// The name of a slot of the wield mode's block of the resource map.
const char* Player::wieldAnimName(int slot) const {
  // Blocks of 13 rows start at row 8: block 2, slot 5 is row 8 + 26 + 5 = 39. The name is null
  // without a map or past its end.
  const int row = 8 + 13 * playerWieldBlock(player[playerNumber & 3].wieldMode) + slot;
  return resMap && row < kPlayerMapRows ? resMap[row].name : nullptr;
}

// Stage 0 starts the cast, stage 1 waits for the animation to blend in, and stage 2 means the
// effect is released. Registry abilities are handled first and return; feat spells go on to the
// switch on byte1.
void Player::runCast(pad* in) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  const bool network = netNetworkMode != 0;
  playerAdvanceAnimation(1.0f);
  playerMove(network ? 6 : 1, in, nullptr);
  spellStruct* s = playerCurrentSpell(n);
  if (s && std::strcmp(s->name, "newstyle") == 0) {
    Skill* k = skillById(s->type);
    if (!k || !k->canCast(this)) return;
    animComponent* layer = withFlags(anim, 0x8000);
    if (castStage == 0) {
      // Waits for an older cast layer to disappear, because stage 1 would otherwise read its
      // weight as this cast's. Kind 6 has no cast animation and is released in stage 1 without
      // one.
      if (!layer) {
        if (k->kind != 6)
          if (AnimationHeader* a = wieldAnimation(kSlotCast)) animAddTransitionTo(&anim, a, 0.1f, 0x8003);
        castStage = 1;
      }
    } else if (castStage == 1) {
      // A network game releases the ability at half blend instead of full blend.
      if (k->kind == 6 || (layer && layer->inWeight >= (network ? 0.5f : 1.0f))) {
        castStage = 2;
        castNewStyle(s);
        // The layer is looked up again because castNewStyle has run since the pointer was taken.
        // Its fade is what later ends the state for kind 0.
        if (k->kind == 0 && (layer = withFlags(anim, 0x8000))) {
          layer->outWeight = std::min(layer->outWeight, 1.0f);
          layer->outRate = -0.07f;
        }
      }
    } else {
      // Takes a fiftieth of the cost each frame: a cost of 10 drains 0.2 a frame, or the full 10
      // over 50 frames.
      if (s->byte1 == 1) rec.energy -= 0.02f * k->getEnergyCost(getSkillRank(s->type));
      if (!withFlags(anim, 0x8000)) {
        castStage = 0;
        state = 2;
      }
    }
    return;
  }
  const Point3 hand = playerHandPoint(this);
  if (castStage == 0) spellAlphaInc[n] = 1;
  if (!s) return;
  // The halo takes three values and the light four, so the fourth entry of colours[0] is not used.
  auto setColours = [&](const int16_t* halo, const int16_t* light) {
    for (int i = 0; i < 3; ++i) haloColor[n][i] = halo[i];
    for (int i = 0; i < 4; ++i) castLightColor[n][i] = light[i];
  };
  switch (s->byte1) {
    case 1:
      if (castStage == 0) {
        if (s->type == 9) {
          const int16_t halo[3] = {100, 200, 255}, light[4] = {0, 310, 510, -96};
          setColours(halo, light);
        }
        lightIntensity[n] = 0.0f;
        lightInc[n] = 0.05f;
        if (AnimationHeader* a = wieldAnimation(kSlotCast)) animAddTransitionTo(&anim, a, 0.1f, 0x8003);
        castStage = 1;
      }
      // Held spells last as long as the button. The test also runs on the starting frame, so a
      // button already released ends the cast at once.
      if (!(in->held & static_cast<uint32_t>(rec.spellButtonHeld))) {
        stopCastSound();
        endHandGlow();
        state = 2;
        fadeAt(topComponent(anim), -0.07f);
        castStage = 0;
      }
      break;
    case 2:
      if (castStage == 0) {
        setColours(s->colours[0], s->colours[1]);
        lightIntensity[n] = 0.0f;
        lightInc[n] = s->value2f;
        playerPlayFx("spel_cas_curelw.anm", this);
        if (AnimationHeader* a = wieldAnimation(kSlotCast)) animAddTransitionTo(&anim, a, 0.1f, 0x8003);
        // The weight goes on counting past full blend, and reaching 10 serves as the timer that
        // ends this kind of cast.
        castStage = 1;
      } else if (animComponent* top = topComponent(anim); top && top->inWeight >= 10.0f) {
        stopCastSound();
        endHandGlow();
        state = 2;
        fadeAt(top, -0.07f);
        castStage = 0;
      }
      break;
    case 0:
      if (castStage == 0) {
        if (s->type == 26) {
          effectStartFrame = stateFrame;
          glowTimer[0] = 34;
        } else if (s->type == 27) {
          // Type 27 does its work here at the start; castFeat has no case for it.
          effectStartFrame = stateFrame;
          castLight(this, 255.0f, 100.0f, 255.0f, 48.0f, 353.0f, 1.0f);
          glowTimer[1] = s->value2;
        }
        lightInc[n] = s->value2f;
        setColours(s->colours[0], s->colours[1]);
        castStage = 1;
        if (AnimationHeader* a = wieldAnimation(kSlotCast)) animAddOneShot(&anim, a, 0.1f, 0.1f, 0x8022);
      } else if (castStage == 1) {
        if (animComponent* top = topComponent(anim); top && top->inWeight >= 1.0f) {
          // Set before the call so that castFeat runs once per cast.
          castStage = 2;
          castFeat(s, hand);
        }
      }
      // The one-shot carries flag 0x20, so the state ends when that layer is gone. If the wield
      // mode has no cast animation and no other layer has the flag, it ends on the first frame
      // without reaching castFeat.
      if (!withFlags(anim, 0x20)) {
        stopCastSound();
        state = 2;
        spellAlphaInc[n] = -1;
        castStage = 0;
      }
      break;
    default:
      break;
  }
}

void Player::castFeat(const spellStruct* s, Point3 hand) {
  const int n = playerNumber & 3;
  switch (s->type) {
    case 25:
      makeObject<Root>(hand, static_cast<int>(yaw), static_cast<Creature*>(this), 30.0f, nullptr);
      break;
    case 26:
      // Works as a switch: casting while the aura is active ends it instead of adding a second
      // one.
      if (unholyAura > 0.0f) {
        unholyAura = 0.0f;
      } else {
        castLight(this, 255.0f, 100.0f, 255.0f, 48.0f, 353.0f, 1.0f);
        makeObject<UnholyAura>(pos, static_cast<GameObject*>(this), 50.5f, nullptr);
      }
      break;
    case 21: {
      Point3 at = {pos.x, pos.y, pos.z + 36.0f};
      // Sends out a flat ring of 219 particles, one every 300 angle units, stopping just short of
      // the full turn of 65536.
      for (int a = 0; a <= 65400; a += 300) {
        Point3 v = {100.0f * icos(a), 100.0f * isin(a), 0.0f};
        P_AddParticle(&repulsionParticle, &at, &v, 0.0f);
      }
      playerPlayFx("spel_cas_repulsion.anm", this);
      castLight(this, 0.0f, 155.0f, 255.0f, 180.0f, 144.0f, 0.8f);
      const int rank = playerGetFeatRank(n, kFeatRepulsionBit);
      // The bonus grows slightly faster than the rank and is cut to a whole number: rank 1 adds 5
      // (from 5.87) and rank 2 adds 12 (from 12.59).
      const int d = s->pair[1] + static_cast<int>(std::pow(5.0f * static_cast<float>(rank), 1.1f));
      objectRadialDamage(this, pos, d, 60.0f, 240.0f, 0x100900, 0x40, 0);
      break;
    }
    default:
      break;
  }
}
