/*
 * Drives a melee creature as a state machine. Each frame msg_run handles damage, advances the
 * animation and changes state when the enemy's place or the end of an animation calls for it,
 * while setState starts the matching animation and stores the state. Blows land on event bits that
 * the constructor sets on the animation rows, so row numbers, event marks and the bits tested in
 * msg_run have to change together.
 */
#include "gamecore/creatures1/insects/scorpion.h"

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/props/gore.h"
#include "gamecore/ui/frontend.h"

// Rows are picked by their place in this list, counted from 0, and the row numbers in the header
// depend on that order: attack1.anm is row 5 and walk2.anm row 19. An insertion in the middle
// shifts all rows after it.
GameObject::resourceMap scorpionResourceMap[] = {
    {"scorpion.lmp"},   {"scorpion.vif"},    {"scorpion.tex"},   {"scorpion_black.tex"}, {"aggression.anm"},
    {"attack1.anm"},    {"attack2.anm"},     {"attack3.anm"},    {"attack4.anm"},        {"block.anm"},
    {"block_hit.anm"},  {"death1.anm"},      {"death2.anm"},     {"flank_left.anm"},     {"flank_right.anm"},
    {"hit_reaction.anm"}, {"idle1.anm"},     {"idle2.anm"},      {"walk1.anm"},          {"walk2.anm"},
    {nullptr}};

Scorpion::Scorpion(Point3 position, short y, char** tagList)
    : Creature(position, y, scorpionResourceMap, 10.0f, tagList) {
  cullRadius = 70;
  bornFrame = frameNm;
  turnSpeed = 1.2f;
  kindData[2] = 1;
  radius = 30.0f;
  creatureType = 18;
  creatureFlags |= kCreatureInsectGore | kCreatureSoundExoskeleton;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
  chunkSelection = 0;
  resistances[2] = 0.4f;
  // The draw gives one of six sizes from 0.75 to 1.0; a 3 gives 0.9 and a radius of 27. Scaling
  // comes after the base radius is set, and the reach tests in msg_run build on the result.
  scale = 0.75f + 0.05f * static_cast<float>(eRand() % 6);
  radius *= scale;
  textureVariant = static_cast<int8_t>(eRand() & 1);
  startBeast(kScorpionIdle1);
  for (int row = kScorpionAttack1; row <= kScorpionAttack4; ++row) setAnimEventFlags(row, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kScorpionDeath1, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kScorpionDeath2, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

void Scorpion::msg_draw() {
  draw(getModel(), static_cast<_texture*>(resource(kScorpionTexture + textureVariant)), nullptr);
}

// Damage is handled before the activation check, so it still counts in a frame that the check then
// ends. Idle and wander have no case in the switch, because runIdleOrWander ends the frame when it
// returns true.
void Scorpion::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  GameObject* e = enemyObject();
  // Angles run 65536 to the circle, so 6000 is about 33 degrees to either side. An enemy just as
  // near but outside that arc makes the pursuing scorpion turn on the spot instead of walking on.
  const bool inReach = enemyInZone(radius + 20.0f, 6000);
  if (runIdleOrWander(16000)) return;
  switch (state) {
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else if (inReach) setState(kScorpionClaw);
      else if (enemyInZone(radius + 20.0f, 32767)) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (inReach) setState(kScorpionClaw);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kScorpionClaw:
    case kScorpionSting: {
      if (e && (events & 1)) {
        if (state == kScorpionSting) {
          sting();
        } else {
          produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, nullptr);
        }
      }
      const bool playing = anim.flags & 8;
      if (e && playing) turnToFaceEnemy();
      if (!playing) --stateTimer;
      if (stateTimer <= 0) {
        // Two bits of one draw share out the follow-up: half go left, a quarter right, a quarter
        // back to pursuit. For r = 6 bit 0 is clear and bit 1 set, which gives the right flank.
        const uint32_t r = eRand();
        setState((r & 1) ? kScorpionFlankLeft : (r & 2) ? kScorpionFlankRight : static_cast<int>(kStatePursue));
      }
      break;
    }
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStateIdle);
      break;
    case kStateDead:
      if ((events & 1) && !(flags & kObjNoGridDraw))
        creatureGroundDecal(this, {pos.x + icos(yaw), pos.y + isin(yaw), pos.z}, 25, 10, 6);
      leaveRunListWhenDeathEnds();
      break;
    case kScorpionFlankLeft:
    case kScorpionFlankRight:
      move2({0.0f, 0.0f, 0.0f});
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    default:
      break;
  }
}

void Scorpion::setState(int s) {
  // The state is passed by address, so the call may replace it before the switch sees it.
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 100 + static_cast<int>(eRand() % 50);
      blendToRow(kScorpionIdle1, 0.3f, 3);
      break;
    case kStateWander:
      startWander(200, kScorpionWalk1, 0.3f);
      break;
    case kStatePursue:
      resetRouting();
      blendToRow(kScorpionWalk2, 0.3f, 0x803);
      break;
    case kStatePursueIdle:
      blendToRow(kScorpionIdle2, 0.1f, 3);
      break;
    case kScorpionClaw:
      blendToRow(kScorpionIdle2, 0.1f, 3);
      // One attack in six becomes a sting. Rewriting s matters, because the value stored at the
      // end is what makes msg_run call sting() on the hit event. The idle row started first is
      // what shows during the pause after the swing.
      if (eRand() % 6 == 0) {
        s = kScorpionSting;
        oneShotRow(kScorpionAttack4, 0.1f, 0.1f, 8);
      } else {
        oneShotRow(kScorpionAttack1 + static_cast<int>(eRand() % 3), 0.1f, 0.1f, 8);
      }
      stateTimer = static_cast<int32_t>(eRand() & 15);
      break;
    case kStateHit:
      // A claw swing once begun is finished; a stunned scorpion stays stunned.
      if (previous == kStateStunned || (previous == kScorpionClaw && (anim.flags & 8))) return;
      oneShotRow(kScorpionHit, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      blendToRow(kScorpionIdle1, 0.3f, 3);
      break;
    case kStateDead:
      if (eRand() % 3 == 0) loseBodyPart(static_cast<int>(eRand() % 6));
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.4f, 0.25f, "poisongland");
      blendToRow((eRand() & 1) ? kScorpionDeath2 : kScorpionDeath1, 0.3f, 0x806);
      // The state is stored before death() runs, so that call already finds a dead scorpion.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kScorpionFlankLeft:
    case kScorpionFlankRight:
      blendToRow(kScorpionIdle2, 0.1f, 3);
      oneShotRow(s == kScorpionFlankLeft ? kScorpionFlankLeftRow : kScorpionFlankRightRow, 0.1f, 0.1f, 0x808);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Scorpion::sting() {
  // Kept as designed: at the higher difficulties every sting divides the
  // stored range again.
  const int divisor = gameDifficulty == 2 ? 4 : gameDifficulty == 3 ? 8 : 1;
  minDamage = static_cast<int16_t>(minDamage / divisor);
  maxDamage = static_cast<int16_t>(maxDamage / divisor);
  item::description poison;
  kindAddAttribute(&poison, 23, minDamage, maxDamage);
  produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 0x10004, &poison);
}

void Scorpion::loseBodyPart(int part) {
  // The mask has one bit for the part, so part 3 gives 8. Dividing by the inverse mass makes the
  // upward kick a speed change of 2 for any mass: at an inverse mass of 0.5 the momentum grows by
  // 4.
  if (GutChunk* g = kindThrowBodyPart(this, 1 << part, "scorpion.lmp", "scorpion.vif", "scorpion.tex", 14, 2, 1.0f))
    g->body.momentum.z += 2.0f / g->body.invMass;
}

GameObject* makeScorpion(Point3 pos, short yaw, char** tags) { return creatureMake<Scorpion>(pos, yaw, tags); }

GameObject* Scorpion::clone() { return objectCopyOf(*this); }
