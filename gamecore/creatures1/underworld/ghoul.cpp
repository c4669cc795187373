/*
 * Runs a crawling melee monster as a state machine. msg_run measures the enemy's range, acts for
 * the current state on the animation's event bits and calls setState, which picks animation, speed
 * and timers. A bite leads into a hop and the hop back into the chase, while a lunge rests first.
 * ghoulTimer serves both playing dead and the stages after death; stateTimer is a clock deadline
 * in some states but a frame count in kGhoulLunge. A dead ghoul ends by leaving the run list, not
 * by being deleted here.
 */
#include "gamecore/creatures1/underworld/ghoul.h"

#include "gamecore/graphics/floor.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"

// Writes one table body for both maps, so their rows cannot drift apart. The order must match the
// row constants: dead.anm is entry 8, kGhoulDead, and the six poses after it must stay together
// because msg_run picks one by adding 0 to 6.
#define GHOUL_ROWS(lump)                                                                                           \
  {                                                                                                                \
    {lump}, {"ghoul.vif"}, {"ghoul.tex"}, {"attack1.anm"}, {"attack2.anm"}, {"attack3.anm"}, {"crawl.anm"},        \
        {"crouch.anm"}, {"dead.anm"}, {"dead2.anm"}, {"dead3.anm"}, {"dead4.anm"}, {"dead5.anm"}, {"dead6.anm"},    \
        {"dead7.anm"}, {"death.anm"}, {"hitreact.anm"}, {"hop_fwd.anm"}, {"hop_bk.anm"}, {"hop_lft.anm"},          \
        {"hop_ryt.anm"}, {"idle1a.anm"}, {"idle1b.anm"}, {"idle1c.anm"}, {"idle1d.anm"}, {"run1.anm"},             \
        {"spasm.anm"}, {"twitch.anm"}, {nullptr}                                                                   \
  }
GameObject::resourceMap ghoulResourceMap[] = GHOUL_ROWS("ghoul.lmp");
GameObject::resourceMap ghoulBlueResourceMap[] = GHOUL_ROWS("ghoulblu.lmp");
#undef GHOUL_ROWS

Ghoul::Ghoul(Point3 position, short y, int blue, char** tagList)
    : Creature(position, y, blue ? ghoulBlueResourceMap : ghoulResourceMap, 0.0f, tagList) {
  const int r1 = eRand(), r2 = eRand(), r3 = eRand();
  // Health is 18 plus three draws of 0 to 7, so 18 to 39 with middling values the likeliest; draws
  // of 3, 5 and 7 give 33.
  health = maxHealth = static_cast<float>(18 + (r1 & 7) + (r2 & 7) + (r3 & 7));
  speed = 170.0f;
  turnSpeed = 0.7f;
  radius = 18.0f;
  resistances[2] = 1.0f;
  resistances[3] = 1.0f;
  resistances[4] = 0.3f;
  bornFrame = frameNm;
  creatureType = 16;
  creatureFlags |= kCreatureSoundFlesh;
  active = 0;
  state = 0;
  setParameters(1.3f, 1.0f, 1.0f, 1.0f, 1.0f, 1);
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kGhoulIdle1a)) {
    animAdd(&anim, idle, kAnimLoop);
    animRandomizeTime(&anim);
  }
  objectAddToSlowRunList(this);
  // Bit 2 lands a blow, and the lunge's attack3 raises it twice, at 0.2 and 0.4. For the hops the
  // bits mean something else: 1 starts the movement, 2 stops it and 4 ends the state.
  setAnimEventFlags(kGhoulAttack1, 2, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGhoulAttack2, 2, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGhoulAttack3, 2, 0.2f, 2, 0.4f, 0, 0, 0, 0);
  for (int row = kGhoulHopFwd; row <= kGhoulHopRyt; ++row) setAnimEventFlags(row, 1, 0.1f, 2, 0.4f, 4, 0.425f, 0, 0);
  setActiveChunks();
  finishConstruction();
}

GameObject* Ghoul::clone() { return objectCopyOf(*this); }

void Ghoul::msg_alert(int kind, float, Point3 point, GameObject* sender) {
  // Only an idle or wandering ghoul answers, and only another ghoul's call. The null test must
  // come before typeid, which throws on a null pointer. The point is stored after setState, so its
  // routing reset comes first.
  if (kind != 0 || !sender || typeid(*sender) != typeid(Ghoul)) return;
  if (state != kStateIdle && state != kStateWander) return;
  setState(kGhoulAlerted);
  destination = point;
}

void Ghoul::msg_draw() {
  draw(getModel(), static_cast<_texture*>(resource(kGhoulTexture)), nullptr);
}

void Ghoul::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  GameObject* e = enemyObject();
  // Notices an enemy within 400 units at the widest angle, or within 500 at a narrower one.
  const bool aware = enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 18000);
  const bool oneShot = anim.flags & 8;
  switch (state) {
    case kStateIdle:
      if (aware) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (aware) setState(kStatePursue);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) {
        setState(kStateIdle);
      } else if (enemyInZone(radius + 20.0f, 5000)) {
        setState(kGhoulBite);
      } else if (enemyInZone(90.0f, 3000)) {
        setState((eRand() & 1) ? kGhoulHop : kGhoulLunge);
      } else if (objectIsCrowded(e, 6.0f * radius, 3.0f * radius, 0)) {
        setState(kGhoulCrowded);
      } else {
        if (enemyInZone(radius + 20.0f, 32767)) turnToFace(0, e->pos);
        else steerAndRouteToEnemy();
      }
      break;
    case kStatePursueIdle:
      if (enemyInZone(radius + 20.0f, 5000)) setState(kGhoulBite);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kGhoulBite:
      if (e) {
        if (events & 2) produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 1, nullptr);
        if (oneShot) turnToFace(0, e->pos);
      }
      if (!oneShot) setState(kGhoulHop);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStateIdle);
      break;
    case kStateDead: {
      const int f = anim.flags;
      // The flags given with each blend mark the stage of dying. The death animation ends with
      // 0x88 set. Twitching is blended with 0x13, whose 0x10 leads on to the spasm; that has 0x23,
      // whose 0x20 leads to a lying pose and the stain. The pose has 3, with none of 0x38, so
      // after 75 ticks the ghoul leaves the run list. Changing one of these values breaks the
      // chain.
      if ((f & 0x88) == 0x88) {
        flags |= kObjPassable;
        ghoulTimer = clock + eRand() % 100;
        if (AnimationHeader* a = animationRow(kGhoulTwitch)) animAddTransitionTo(&anim, a, 0.1f, 0x13);
      } else if ((f & 0x10) && clock > ghoulTimer) {
        ghoulTimer = clock + eRand() % 100;
        if (AnimationHeader* a = animationRow(kGhoulSpasm)) animAddTransitionTo(&anim, a, 0.1f, 0x23);
      } else if ((f & 0x20) && clock > ghoulTimer) {
        ghoulTimer = clock + 75;
        if (AnimationHeader* a = animationRow(kGhoulDead + eRand() % 7)) animAddTransitionTo(&anim, a, 1.0f, 3);
        flags |= kObjPassable;
        const Point3 under = {pos.x - icos(yaw) * 20.0f, pos.y - isin(yaw) * 20.0f, pos.z};
        const short decalYaw = static_cast<short>(eRand());
        floorAdd(under, decalYaw, static_cast<float>(25 + eRand() % 10), 0, 1);
      } else if (!(f & 0x38) && clock > ghoulTimer) {
        objectRemoveFromRunList(this);
      }
      break;
    }
    case kGhoulAlerted:
      if (aware) setState(kStatePursue);
      else smartWander();
      break;
    case kGhoulCrowded:
      if (!e) {
        setState(kStateIdle);
        break;
      }
      if (clock > stateTimer || !objectIsCrowded(e, 6.0f * radius, 3.0f * radius, 1)) setState(kStatePursue);
      turnToFace(0, e->pos);
      break;
    case kGhoulPlayingDead:
      if (clock > ghoulTimer) {
        if (AnimationHeader* a = animationRow(kGhoulHopFwd)) animAddOneShot(&anim, a, 0.1f, 2.0f, 0);
        setState(kStatePursue);
      }
      break;
    case kGhoulHop:
      if (events & 1) hopMoving = 1;
      if (events & 2) hopMoving = 0;
      if (events & 4) {
        setState(kStatePursue);
        break;
      }
      if (hopMoving) {
        // Slowing shortens the hop: a slowAmount of 10 gives 0.8 of the speed and 50 gives none.
        // Values outside 1 to 50 leave full speed.
        const float k = slowAmount >= 1 && slowAmount <= 50 ? static_cast<float>(50 - slowAmount) * 0.02f : 1.0f;
        move2({icos(hopYaw) * speed * k, isin(hopYaw) * speed * k, 0.0f});
      }
      if (!oneShot) setState(kStatePursue);
      break;
    case kGhoulLunge:
      if (e) {
        if (events & 2) produceMeleeDamage(80.0f, minDamage, maxDamage, attackRating, 1, nullptr);
        if (oneShot) turnToFace(0, e->pos);
      }
      // Here stateTimer counts frames, not clock time: it starts at 16 and falls only after the
      // one-shot has ended, which makes a short rest before the chase.
      if (!oneShot) --stateTimer;
      if (stateTimer <= 0) setState(kStatePursue);
      break;
    default:
      break;
  }
}

void Ghoul::setState(int s) {
  if (setStateProcessing(&s)) return;
  const int previous = state;
  auto blend = [&](int row, float time, int f) {
    if (AnimationHeader* a = animationRow(row)) animAddTransitionTo(&anim, a, time, f);
  };
  auto oneShotRow = [&](int row, float in, float out, int f) {
    if (AnimationHeader* a = animationRow(row)) animAddOneShot(&anim, a, in, out, f);
  };
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 75 + eRand() % 75;
      blend(kGhoulIdle1b, 0.3f, 3);
      break;
    case kStateWander:
      speed = 170.0f;
      resetRouting();
      destination = getSmartRandomDestination(300);
      blend(kGhoulCrawl, 0.3f, 3);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      speed = 170.0f;
      if (previous != kStatePursue) {
        blend(kGhoulCrawl, 0.3f, 3);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
      blend(kGhoulCrouch, 0.1f, 3);
      break;
    case kGhoulBite:
      blend(kGhoulCrouch, 0.1f, 3);
      oneShotRow((eRand() & 1) ? kGhoulAttack2 : kGhoulAttack1, 0.1f, 0.1f, 8);
      break;
    case kStateHit:
      // A stun, playing dead and an unfinished bite or lunge are not interrupted. Putting the
      // previous state back in s, rather than returning, lets the passable flag below be worked
      // out for the state that stays.
      if (previous == kStateStunned || previous == kGhoulPlayingDead ||
          ((previous == kGhoulBite || previous == kGhoulLunge) && (anim.flags & 8))) {
        s = previous;
        break;
      }
      if (eRand() % 3 == 0) {
        blend(kGhoulTwitch, 1.0f, 3);
        oneShotRow(kGhoulDeath, 0.1f, 0.1f, 0x14);
        ghoulTimer = clock + 100 + eRand() % 150;
        s = kGhoulPlayingDead;
      } else {
        oneShotRow(kGhoulHitReact, 0.1f, 0.1f, 0x10);
      }
      break;
    case kStateStunned:
      blend(kGhoulIdle1b, 0.3f, 3);
      break;
    case kStateDead:
      // A corpse that is still drawn blocks the way until msg_run sees the death animation finish
      // and makes it passable.
      if (!(flags & kObjNoGridDraw)) flags &= ~kObjPassable;
      cullRadius = 60;
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.4f, 0.25f, "ghoulflesh");
      if (flags & kObjNoGridDraw) blend(kGhoulDead, 0.3f, 6);
      else blend(kGhoulDeath, 0.3f, 0x0E);
      state = static_cast<int16_t>(s);
      death();
      break;
    case kGhoulAlerted:
      speed = 170.0f;
      resetRouting();
      blend(kGhoulCrawl, 0.3f, 3);
      animGlobalSync(&anim);
      break;
    case kGhoulCrowded:
      blend(kGhoulIdle1d, 0.1f, 3);
      stateTimer = clock + 200 + eRand() % 200;
      break;
    case kGhoulHop: {
      speed = 200.0f;
      hopMoving = 0;
      blend(kGhoulCrawl, 0.1f, 3);
      hopYaw = findClearPath(pos, yaw, static_cast<char>(eRand() & 1), 3.0f);
      // The cast wraps the difference to the short way round: a yaw of 30000 and a hopYaw of
      // -30000 differ by -60000, which becomes 5536. A quarter turn of 16384 then picks the left
      // hop and -16384 the right one.
      const int rel = static_cast<int16_t>(hopYaw - yaw);
      int row;
      if (rel >= -24575 && rel <= -8193) {
        row = kGhoulHopRyt;
      } else if (rel >= 8192 && rel <= 24575) {
        row = kGhoulHopLft;
      } else if (rel >= 24576) {
        row = kGhoulHopFwd;
        speed = 250.0f;
      } else {
        row = kGhoulHopBk;
      }
      oneShotRow(row, 0.01f, 0.1f, 8);
      break;
    }
    case kGhoulLunge:
      blend(kGhoulCrouch, 0.1f, 3);
      oneShotRow(kGhoulAttack3, 0.1f, 0.1f, 8);
      stateTimer = 16;
      break;
    default:
      break;
  }
  // Uses the final s, so a hit that turned into playing dead sets the flag, and any way out of
  // that state clears it.
  if (s == kGhoulPlayingDead) flags |= kObjPassable;
  else if (previous == kGhoulPlayingDead) flags &= ~kObjPassable;
  state = static_cast<int16_t>(s);
}

GameObject* makeGhoul(Point3 pos, short yaw, int blue, char** tags) {
  // The block is tested before construction, so a failed allocation gives null instead of running
  // the constructor on no memory.
  void* block = GameObject::operator new(sizeof(Ghoul));
  return block ? new (block) Ghoul(pos, yaw, blue, tags) : nullptr;
}
