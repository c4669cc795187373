/*
 * Builds scenery animals from a name and tags, and runs them. The constructor finds the resources,
 * picks a first state from the path, the tags and the animations present, and then lets
 * specificInit adjust flags, timings and extra animations for the named animal. From then on
 * msg_run acts on the current state and asks setState for changes; setState may override the
 * request, because path, perched and departing critters are held to their own states. Flight off a
 * perch grows heightOffset rather than pos.z, and msg_draw adds that offset and turns it into a
 * fade.
 */
#include "gamecore/creatures1/beasts/critter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"

namespace {

// A name formatted into a bounded buffer; one that does not fit is no name.
bool formatName(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, size, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, without the terminator, so n equal to size
  // is already cut short: 80 bytes hold 79 characters. A negative n is a formatting error.
  return n >= 0 && static_cast<size_t>(n) < size;
}

bool sameWord(const char* a, const char* b) {
  // The loop stops at the end of the shorter word; the last comparison then holds only if both
  // ended together.
  for (; *a && *b; ++a, ++b)
    if (objectFoldLower(*a) != objectFoldLower(*b)) return false;
  return *a == *b;
}

bool startsWith(const char* name, const char* word) {
  // A name shorter than the word fails at its own terminator, so nothing is read past it.
  for (; *word; ++name, ++word)
    if (objectFoldLower(*name) != objectFoldLower(*word)) return false;
  return true;
}

// The hit points are drawn from the object's own state before the object
// exists, that is from the zero-filled block: always the first draw of a zero
// state. Drawn here from such a state, not through the unbuilt object.
int critterHitPoints() {
  uint32_t blank = 0;
  return 4 + randNext(&blank) % 14;
}

}  // namespace

Critter::Critter(char* name, Point3 position, short y, char** tagList)
    : Creature(position, y, nullptr, static_cast<float>(critterHitPoints()), tagList) {
  cullRadius = 10;
  scareRadius = static_cast<int32_t>(homeRange);
  flags |= kObjNeverTarget;
  turnSpeed = 1.2f;
  radius = 10.0f;
  bornFrame = frameNm;
  creatureType = 18;
  critterFlags = kCritterSteerOnly;
  chunkSelection = 0;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  heightOffset = 0.0f;
  setParameters(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1);
  moveTime = 150;
  idleTime = 50;
  oneShotInterval = 150;
  nextOneShot = 0;

  // The name may be a literal or shared (a boss's bats): lower-case a copy.
  char base[64] = {};
  // A null name leaves base empty, and then only tags can supply the lump and its resources.
  const bool baseFits = name && formatName(base, sizeof base, "%s", name);
  for (char* c = base; *c; ++c) *c = objectFoldLower(*c);
  char lump[80] = {};
  const char* lumpTag = findTagString("lumpname", 0);
  const bool lumpFits = lumpTag ? formatName(lump, sizeof lump, "%s.lmp", lumpTag)
                                : baseFits && formatName(lump, sizeof lump, "%s.lmp", base);
  // A tag replaces the whole stem, otherwise the class name is used. "Raven" without tags gives
  // raven.lmp, raven.vif and raven_idle.anm; an idlename of "sleep" gives sleep.anm, with no _idle
  // added.
  auto find = [&](const char* tag, const char* withTag, const char* withoutTag) -> void* {
    if (!lumpFits) return nullptr;
    char resourceName[80];
    const char* v = findTagString(tag, 0);
    const bool fits = v ? formatName(resourceName, sizeof resourceName, withTag, v)
                        : baseFits && formatName(resourceName, sizeof resourceName, withoutTag, base);
    return fits ? lumpFindResource(lump, resourceName) : nullptr;
  };
  model = static_cast<_modelHeader*>(find("wakname", "%s.vif", "%s.vif"));
  texture = static_cast<_texture*>(find("rawname", "%s.tex", "%s.tex"));
  idleAnim = static_cast<AnimationHeader*>(find("idlename", "%s.anm", "%s_idle.anm"));
  moveAnim = static_cast<AnimationHeader*>(find("movename", "%s.anm", "%s_move.anm"));
  followAnim = static_cast<AnimationHeader*>(find("followname", "%s.anm", "%s_follow.anm"));
  fleeAnim = static_cast<AnimationHeader*>(find("fleename", "%s.anm", "%s_flee.anm"));
  perchIdleAnim = static_cast<AnimationHeader*>(find("osidlename", "%s.anm", "%s_osidle.anm"));
  perchFleeAnim = static_cast<AnimationHeader*>(find("osfleename", "%s.anm", "%s_osflee.anm"));
  // An animal without perch animations of its own perches and leaves with the ordinary ones.
  if (!perchIdleAnim) perchIdleAnim = idleAnim;
  if (!perchFleeAnim) perchFleeAnim = fleeAnim;

  // Used only to ease yaw along a path; the steering's turnSpeed is a separate field, although the
  // tag bears that name.
  turnRate = 1.0f;
  if (const char* t = findTagString("turnSpeed", 0)) turnRate = std::strtof(t, nullptr);

  animInitState(&anim);
  // This must precede the first setState, which reads hasPath to hold a critter on its line.
  gameLineInitPathState(&pathState, findTagString("path", 0), &pos);
  if (!hasPath()) {
    if (findTagInt("oneshot", 0)) setState(kCritterPerched);
    else if (idleAnim) setState(kStateIdle);
    else if (moveAnim) setState(kStateWander);
  } else {
    flags |= kObjPassable | kObjUntraceable;
    if (moveAnim) {
      // A random starting time keeps critters on one line from moving in step.
      animAdd(&anim, moveAnim, 0x801);
      animRandomizeTime(&anim);
    }
    setState(kCritterPath);
  }
  // A nonzero tag change3 sets bit 3, and so on up to change31. The bits must be gathered before
  // modelGetActiveChunks reads them below.
  char key[16];
  for (int n = 0; n < 32; ++n) {
    std::snprintf(key, sizeof key, "change%d", n);
    if (findTagInt(key, 0)) chunkSelection |= 1 << n;
  }
  // The first setState has already run, so its timers used the default times; the ones set here
  // count from the next entry on. A kitten first idles for 50 to 149 ticks, later for 150 to 249.
  specificInit(base, lumpFits ? lump : "");
  // Without a model the mask has every bit set.
  activeChunks = model ? modelGetActiveChunks(model, chunkSelection) : ~uint64_t{0};
  if (state == kCritterPath) objectAddToRunList(this);
  else objectAddToSlowRunList(this);
  finishConstruction();
}

void Critter::specificInit(const char* name, const char* lumpName) {
  // An empty lump name, passed when no lump name could be formed, leaves the extra animations
  // null.
  auto extra = [&](const char* file) {
    return lumpName[0] ? static_cast<AnimationHeader*>(lumpFindResource(lumpName, file)) : nullptr;
  };
  if (sameWord(name, "bat")) {
    flags |= kObjPassable;
    creatureFlags |= kCreatureNoWater;
  } else if (startsWith(name, "kitten")) {
    idleTime = 150;
    oneShotInterval = 100;
    moveTime = 150;
    // Without this flag wandering uses the routing steer instead of heading straight for the
    // destination.
    critterFlags &= ~kCritterSteerOnly;
    if (const char* n = findTagString("name", 0)) {
      char kitten[16];
      for (int i = 0; i < 4; ++i) {
        std::snprintf(kitten, sizeof kitten, "kitten%d", i);
        // A name tag beginning with "kitten2" sets bit 2, on top of bits from the change tags.
        if (startsWith(n, kitten)) chunkSelection |= 1 << i;
      }
    }
    extraAnimA = extra("jump_xy.anm");
  } else if (sameWord(name, "pengo")) {
    idleTime = 300;
    oneShotInterval = 100;
    moveTime = 400;
    extraAnimA = extra("pengo_cluck.anm");
    extraAnimB = extra("pengo_flap.anm");
  } else if (sameWord(name, "shark")) {
    cullRadius = 40;
  } else if (sameWord(name, "crab")) {
    idleTime = 150;
    moveTime = 150;
    flags |= kObjPassable;
    scale = 1.5f + static_cast<float>(eRand()) / 65536.0f;
  } else if (sameWord(name, "raven")) {
    creatureFlags |= kCreatureNoWater;
    oneShotInterval = 200;
    scareRadius = 200;
    critterFlags |= kCritterClimbs;
    extraAnimA = extra("hop.anm");
    extraAnimB = extra("flutter.anm");
    if (startsWith(levelName.current, "varsel") || startsWith(levelName.current, "intro"))
      creatureFlags |= kCreatureNoRootMove;
  } else if (sameWord(name, "fishdead")) {
    critterFlags |= kCritterSwimmer;
    heightOffset = 8.0f;
    turnSpeed = 0.2f;
  } else if (startsWith(name, "fish")) {
    // The prefix also matches "fishdead", so that exact test has to stay ahead of this one.
    flags |= kObjPassable;
    heightOffset += 60.0f * static_cast<float>(eRand()) / 65536.0f;
  } else if (sameWord(name, "seagull")) {
    creatureFlags |= kCreatureNoWater;
    // With the oneshot tag the constructor has already perched the bird, and kCritterGone is the
    // one other state it may take from there. Without the tag it joins the perch that is used
    // again.
    setState(findTagInt("oneshot", 0) ? kCritterGone : kCritterPerchedReturns);
    scareRadius = 200;
    flags |= kObjPassable;
    oneShotInterval = 300;
    critterFlags |= kCritterClimbs;
    extraAnimA = extra("stretch.anm");
    extraAnimB = extra("preen.anm");
  } else if (sameWord(name, "rat")) {
    flags |= kObjPassable;
    scale = 1.2f;
  } else if (sameWord(name, "bullfrog")) {
    idleTime = 300;
    moveTime = 300;
    flags |= kObjPassable;
    scale = 0.75f;
  } else if (sameWord(name, "catfish")) {
    critterFlags |= kCritterSwimmer;
    turnSpeed = 0.2f;
    flags |= kObjPassable;
  } else if (sameWord(name, "drake") && !hasPath()) {
    creatureFlags |= kCreatureNoWater;
    setState(kCritterPerchedReturns);
    scareRadius = 200;
    critterFlags |= kCritterClimbs;
    oneShotInterval = 300;
    flags |= kObjPassable;
    extraAnimA = extra("idlea.anm");
    extraAnimB = extra("idleb.anm");
  } else if (sameWord(name, "bflya") || sameWord(name, "bflyb")) {
    flags |= kObjPassable;
  } else if (sameWord(name, "orca")) {
    cullRadius = 120;
  }
}

void Critter::blend(AnimationHeader* a, float time, int animFlags) {
  // A missing animation leaves the current one playing, while the state change itself goes ahead.
  if (a) animAddTransitionTo(&anim, a, time, animFlags);
}

void Critter::extraOneShot(int animFlags) {
  // With both extras present each is taken half the time. Callers check extraAnimA first, since it
  // is the fallback.
  AnimationHeader* a = (extraAnimB && (eRand() & 1) == 0) ? extraAnimB : extraAnimA;
  animAddOneShot(&anim, a, 0.1f, 0.1f, animFlags);
  nextOneShot = clock + oneShotInterval + static_cast<int>(eRand() % 50);
}

bool Critter::playerWithinScareRadius() const {
  // Squared distances are compared, height included, which saves the square root; empty player
  // slots are skipped.
  const float r = static_cast<float>(scareRadius);
  for (Creature* p : creaturePlayer) {
    if (!p) continue;
    const float dx = p->pos.x - pos.x, dy = p->pos.y - pos.y, dz = p->pos.z - pos.z;
    if (dx * dx + dy * dy + dz * dz < r * r) return true;
  }
  return false;
}

// The flight off a perch: a climber rises, every one moves by its animation.
void Critter::flyOff() {
  // From offset 0 the critter passes 196, where drawing stops, on the 82nd step: 81 steps give
  // 194.4, 82 give 196.8. pos.z itself does not change.
  if (critterFlags & kCritterClimbs) heightOffset += 2.4f;
  smoothZ = pos.z + heightOffset;
  pos.x += rootMotion.x;
  pos.y += rootMotion.y;
  objectUpdateInGrid(this);
}

void Critter::msg_run() {
  // Path critters skip the activation check below and so keep travelling however far off the
  // players are.
  if (state == kCritterPath) {
    active = 1;
    if (gameLineUpdatePosition(&pathState)) {
      const short heading = static_cast<short>(iatan2(pathState.heading.y, pathState.heading.x));
      // A fresh path state snaps to the heading; otherwise the body eases round to it.
      yaw = pathState.fresh ? heading : lerpShortRot(yaw, heading, turnRate * 0.25f, 100.0f, -1.0f);
    }
  } else {
    if (everyFrame(model)) return;
    if (!objectActivationCheck(600)) return;
  }
  creatureAdvanceAnimation(1.0f);
  const bool oneShotPlaying = anim.flags & 8;
  switch (state) {
    case kStateIdle:
      move2({0.0f, 0.0f, 0.0f});
      // A playing one-shot holds off wandering, while being far from home ends the idle early.
      // Without a move animation the critter stays idle.
      if (extraAnimA && clock > nextOneShot) extraOneShot(0x808);
      else if (!oneShotPlaying && moveAnim && (clock > stateTimer || bFarFromHome())) setState(kStateWander);
      break;
    case kStateWander: {
      const int reached = (critterFlags & kCritterSteerOnly) ? steerToPosition(destination)
                                                              : steerAndRouteToPosition(destination);
      if (reached || clock > stateTimer) {
        if (idleAnim) {
          setState(kStateIdle);
        } else {
          // The next trip is set up here rather than through setState, so the move animation runs
          // on without a new blend.
          resetRouting();
          destination = getSmartRandomDestination(200);
          stateTimer = clock + 150 + static_cast<int>(eRand() % 100);
        }
      }
      // A swimmer more than 11 above the world height found at its home is sent back there.
      if ((critterFlags & kCritterSwimmer) && world && worldFindHeight(world, homePos, radius) + 11.0f < pos.z)
        destination = homePos;
      break;
    }
    case kCritterFlee:
      // Flight ends when its timer runs out or the enemy no longer exists; a timed end also
      // forgets the enemy.
      if (GameObject* e = enemyObject()) {
        flee2(e);
        if (clock > stateTimer) {
          setEnemy(nullptr);
          setState(idleAnim ? kStateIdle : kStateWander);
        }
      } else {
        setState(idleAnim ? kStateIdle : kStateWander);
      }
      break;
    case kStateDead:
      objectRemoveFromRunList(this);
      death();
      break;
    case kCritterPath:
      if (pathState.lineIndex >= 0) {
        // Height follows the line's slope: a horizontal step of 4 with a heading.z of 0.5 raises
        // it by 2.
        const float step = std::sqrt(rootMotion.x * rootMotion.x + rootMotion.y * rootMotion.y);
        pos.x += rootMotion.x;
        pos.y += rootMotion.y;
        pos.z += pathState.heading.z * step;
        objectUpdateInGrid(this);
        smoothZ = pos.z;
      }
      break;
    case kCritterPerched:
      // The low four bits of frameNm and thinkSlot agree on one frame in 16, so critters with
      // different slots spread the distance checks over different frames.
      if (!((frameNm ^ thinkSlot) & 15) && playerWithinScareRadius()) {
        setState(kCritterGone);
        break;
      }
      if (extraAnimA && clock > nextOneShot) extraOneShot(8);
      else if (!active && clock > stateTimer) setState(kCritterGone);
      break;
    case kCritterGone:
      if (!active) objectAddToDeleteList(this);
      else flyOff();
      break;
    case kCritterPerchedReturns:
      // After a flight the critter stays hidden until a run finds it inactive, so it does not
      // reappear while active. While hidden it ignores players.
      if (!active && (flags & kObjNoGridDraw)) {
        flags &= ~kObjNoGridDraw;
        break;
      }
      if (!(flags & kObjNoGridDraw) && !((frameNm ^ thinkSlot) & 15) && playerWithinScareRadius()) {
        setState(kCritterFlyingReturns);
        break;
      }
      if (extraAnimA && clock > nextOneShot) extraOneShot(8);
      break;
    case kCritterFlyingReturns:
      if (!active) {
        flags |= kObjNoGridDraw;
        // setState then zeroes a climber's heightOffset, so it is back at perch height before it
        // is shown again.
        pos.z = homePos.z;
        objectUpdateInGrid(this);
        setState(kCritterPerchedReturns);
      } else {
        flyOff();
      }
      break;
    default:
      break;
  }
}

void Critter::setState(int s) {
  // These locks keep a path critter on its path, let kCritterPerched lead only to kCritterGone,
  // make kCritterGone final and tie the two returning states to each other. A refused request runs
  // the held state's entry again: kCritterFlee asked of a perched critter restarts the perch
  // timers.
  if (hasPath()) s = kCritterPath;
  if (state == kCritterPerched && s != kCritterPerched && s != kCritterGone) s = kCritterPerched;
  if (state == kCritterGone) s = kCritterGone;
  if (state == kCritterPerchedReturns && s != kCritterPerchedReturns && s != kCritterFlyingReturns)
    s = kCritterPerchedReturns;
  if (state == kCritterFlyingReturns && s != kCritterPerchedReturns && s != kCritterFlyingReturns)
    s = kCritterFlyingReturns;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + idleTime + static_cast<int>(eRand() % 100);
      nextOneShot = clock + oneShotInterval + static_cast<int>(eRand() % 50);
      blend(idleAnim, 0.3f, 3);
      break;
    case kStateWander:
      stateTimer = clock + moveTime + static_cast<int>(eRand() % 100);
      resetRouting();
      destination = getSmartRandomDestination(200);
      blend((creatureFlags & (kCreatureFollowAhead | kCreatureFollowBehind)) && followAnim ? followAnim : moveAnim,
            0.1f, 0x803);
      break;
    case kCritterFlee:
      // Without a flee animation the request is dropped and the old state kept.
      if (!fleeAnim) return;
      stateTimer = clock + 50 + static_cast<int>(eRand() % 100);
      resetRouting();
      blend(fleeAnim, 0.01f, 0x803);
      break;
    case kCritterPath:
      blend(moveAnim, 0.01f, 0x803);
      break;
    case kCritterPerchedReturns:
      // Only climbers gained height in flight, so other animals keep the offset they were given.
      if (critterFlags & kCritterClimbs) heightOffset = 0.0f;
      [[fallthrough]];
    case kCritterPerched:
      stateTimer = clock + 250;
      nextOneShot = clock + oneShotInterval + static_cast<int>(eRand() % 50);
      blend(perchIdleAnim, 0.3f, 3);
      break;
    case kCritterGone:
    case kCritterFlyingReturns:
      flags |= kObjPassable;
      stateTimer = clock;
      blend(perchFleeAnim, 0.01f, 0x803);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Critter::msg_collision(GameObject* other) {
  if (state == kCritterPerched) {
    // Touch sends off only a critter that perches once; the returning kind reacts to players'
    // distance alone.
    setState(kCritterGone);
  } else if ((state == kStateIdle || state == kStateWander) && fleeAnim && other) {
    setEnemy(other);
    setState(kCritterFlee);
  }
}

void Critter::msg_draw() {
  // The offset is added for the draw and taken off again, so collision and movement use the true
  // position.
  const float z = pos.z;
  pos.z += heightOffset;
  if (state == kCritterGone || state == kCritterFlyingReturns) {
    if (drawnAtHeight(heightOffset)) {
      modelSetFade(static_cast<char>(static_cast<int>(heightOffset * 0.5f)));
      draw(model, texture, nullptr);
    }
    modelResetOptionalParams();
  } else {
    draw(model, texture, nullptr);
  }
  pos.z = z;
}

GameObject* makeCritter(char* name, Point3 pos, short yaw, char** tags) {
  return creatureMake<Critter>(name, pos, yaw, tags);
}

GameObject* Critter::clone() { return objectCopyOf(*this); }
