/*
 * Gives behaviour to the movable pieces of the level that the world calls doors: switches,
 * swinging, secret and rolling doors, pressure plates and falling platforms. WorldPart binds one
 * such door in its constructor and gives it back in its destructor, and the kinds move it through
 * its helpers. A poke, a trigger or an object standing on the part starts it; msg_run then
 * advances the motion until the part leaves the run list or goes back to waiting on the medium
 * one. Offsets handed to moveDoor are measured from the resting place, not from the last step. The
 * save records hold only part of the state, and some msg_load methods rebuild the rest.
 */
#include "gamecore/props/worldparts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/props/propkit.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/world/world.h"
#include "platform/log.h"

using namespace objbytes;

// RollDoor's drawing takes the model from entry 1 and the texture from entry 2, so the order
// matters; the null entry ends the list.
GameObject::resourceMap rollDoorResourceMap[] = {{"rolldoor.lmp"}, {"rolldoor.vif"}, {"rolldoor.tex"}, {nullptr}};

namespace {
// The locked door's answer to a player: a sound, the player's grumble and
// "DoorLocked" to everyone.
void lockedFeedback(GameObject* o, int player, bool withSound) {
  if (withSound) {
    // Only the value "jail" selects the jail sound; a missing tag or another value falls back to
    // the "wd" one.
    char* s = o->findTagString("sound", 0);
    propSound(o, s && std::strcmp(s, "jail") == 0 ? "door_jail_locked.anm" : "door_wd_locked.anm");
  }
  playerPlaySound(player, 7);
  hudSetInfoMessage(textGetString("DoorLocked"), 150, -1, 0);
}
}  // namespace

// ---- WorldPart -----------------------------------------------------------------------------
WorldPart::WorldPart(Point3 p, resourceMap* map, char** t) : GameObject(p, map, t) {
  flags |= kObjPassable | kObjNoGridDraw | kObjPokeable;
  // A part with a name starts out not pokeable. Switch and DoorSecret set the flag again in their
  // own constructors, so for them a name makes no difference.
  if (findTagString("name", 0)) flags &= ~kObjPokeable;
  float h = 0.0f;
  door = static_cast<int16_t>(propBindDoor(p, &h));
  doorHeight = static_cast<int16_t>(h);
  // A part that found no door is only queued for deletion and lives on for a while, so the code
  // that uses door still has to test for a negative number.
  if (door < 0) objectAddToDeleteList(this);
}

WorldPart::~WorldPart() { propReleaseDoor(door, doorHeight); }

// Callers pass the whole displacement and turn reached so far. Passing just the latest step would
// leave the door near its resting place.
void WorldPart::moveDoor(Point3 offset, short y) {
  if (world && door >= 0) worldMoveDoor(world, door, offset, y);
}
void WorldPart::setCollision(int on) {
  if (world && door >= 0) worldSetDoorCollision(world, door, on);
}

// ---- Switch --------------------------------------------------------------------------------
Switch::Switch(Point3 p, char** t) : WorldPart(p, nullptr, t) { flags |= kObjPokeable; }
Switch::~Switch() = default;
GameObject* Switch::clone() { return objectCopyOf(*this); }

int Switch::msg_getPokeName(uint16_t* text, int) {
  pokeNameCopy(text, textGetString("FlipSwitch"));
  return 1;
}

void Switch::msg_poke(int) {
  // Without the flag the switch offers no second use: it slides 8 units along x, stays there and
  // runs its actions once.
  flags &= ~kObjPokeable;
  moveDoor({8.0f, 0.0f, 0.0f}, 0);
  objectDoMyActions(this, 1);
}

// ---- DoorSwing -----------------------------------------------------------------------------
DoorSwing::DoorSwing(Point3 p, char** t) : WorldPart(p, nullptr, t) {
  setCollision(1);
  // Deletion is only queued, so msg_getPokeName checks the tag as well and offers nothing in the
  // meantime.
  if (findTagInt("disable", 0)) objectAddToDeleteList(this);
}
DoorSwing::~DoorSwing() = default;
GameObject* DoorSwing::clone() { return objectCopyOf(*this); }

int DoorSwing::msg_getPokeName(uint16_t* text, int) {
  if (findTagInt("disable", 0)) return 0;
  pokeNameCopy(text, textGetString("OpenDoor"));
  return 1;
}

// The number -10 stands for no player: it passes the key test in msg_poke, so a trigger opens a
// locked door too.
void DoorSwing::msg_trigger(int) { msg_poke(-10); }

void DoorSwing::msg_poke(int player) {
  if (player != -10 && !checkKeyTags(this)) {
    lockedFeedback(this, player, true);
    return;
  }
  flags &= ~kObjPokeable;
  objectAddToRunList(this);
  if (door < 0) return;
  // Speed is the angle added per run and loses two percent each time. From 600 the steps add up to
  // at most 30000, enough to reach either stop in msg_run and still within a 16-bit angle.
  speed = 600.0f;
  char* s = findTagString("sound", 0);
  propSound(this, s && std::strcmp(s, "jail") == 0 ? "door_jail_open.anm" : "door_wd_open.anm");
  setCollision(0);
  Point3 hinge;
  float a = 1.0f, b = 0.0f;
  bool mirrored = false;
  side = 1;
  // A trigger swings the door away from player 0; with no player object
  // there is nobody to swing away from.
  GameObject* who = playerGameObject(player == -10 ? 0 : player);
  if (who && world && worldGetDoorHinge(world, door, &hinge, &a, &b, &mirrored)) {
    // The sign of this product tells on which side of the hinge line the opener stands. With a = 1
    // and b = 0, someone 10 units further along x than the hinge gives 10 and so a side of -1; a
    // mirrored door turns that into 1.
    side = (who->pos.x - hinge.x) * a + (who->pos.y - hinge.y) * b < 0.0f ? 1 : -1;
    if (mirrored) side = static_cast<int8_t>(-side);
  }
  flags |= kObjPassable;
}

void DoorSwing::msg_run() {
  angle = static_cast<int16_t>(static_cast<int>(static_cast<float>(angle) + speed));
  speed *= 0.98f;
  const bool gothic = propLevelContains("gothic");
  // Past the stop the door rebounds with part of its speed. Crossing 25468 leaves about 90, which
  // turns into about -67 and lets the door settle near 22000. The test for positive speed prevents
  // another reversal while the angle is still beyond the stop on the way back.
  if (angle > (gothic ? 17384 : 25468) && speed > 0.0f) speed = -speed * (gothic ? 0.1f : 0.74f);
  moveDoor({0, 0, 0}, static_cast<short>(angle * side));
  if (std::fabs(speed) < 1.0f) objectRemoveFromRunList(this);
}

int DoorSwing::msg_save(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  // Angle, side and speed take bytes 0, 2 and 4 onwards, and msg_load reads the same places. side
  // is widened to 16 bits here and narrowed again there.
  writeI16(b, angle);
  writeI16(b + 2, side);
  writeF32(b + 4, speed);
  return kSaveBytes;
}

int DoorSwing::msg_load(void* data, int size) {
  if (size < kSaveBytes) return -1;
  const auto* b = static_cast<const uint8_t*>(data);
  angle = readI16(b);
  side = static_cast<int8_t>(readI16(b + 2));
  speed = readF32(b + 4);
  // A nonzero angle means the door was opened. It goes back on the run list with its saved speed,
  // so a half-open door finishes its swing and a settled one drops out once its speed is below 1.
  if (angle != 0) {
    flags &= ~kObjPokeable;
    setCollision(0);
    flags |= kObjPassable;
    objectAddToRunList(this);
  }
  moveDoor({0, 0, 0}, static_cast<short>(angle * side));
  return kSaveBytes;
}

// ---- DoorSecret ----------------------------------------------------------------------------
DoorSecret::DoorSecret(Point3 p, char** t) : WorldPart(p, nullptr, t) {
  setCollision(1);
  flags |= kObjPokeable;
}
DoorSecret::~DoorSecret() = default;
GameObject* DoorSecret::clone() { return objectCopyOf(*this); }

int DoorSecret::msg_getPokeName(uint16_t* text, int) {
  // The name is a single blank, so the prompt does not give the door away, and the return value is
  // 1 only on the level "cellar1".
  const uint16_t space[2] = {' ', 0};
  pokeNameCopy(text, space);
  return propLevelIs("cellar1") ? 1 : 0;
}

void DoorSecret::msg_trigger(int) {
  // A door already opened ignores further triggers. Unlike DoorSwing, the trigger counts as player
  // 0 and has to pass the key test.
  if (flags & kObjPokeable) msg_poke(0);
}

void DoorSecret::msg_poke(int player) {
  if (!checkKeyTags(this)) {
    lockedFeedback(this, player, false);
    return;
  }
  opened = 1;
  flags &= ~kObjPokeable;
  objectAddToRunList(this);
  propSound(this, "door_stn_open.anm");
  openFrame = frameNm;
}

void DoorSecret::msg_run() {
  const int t = frameNm - openFrame;
  // The door is first pushed in, one count for each run in the first 20 frames, and each count
  // moves it a quarter unit.
  if (t < 20) ++push;
  // This sound needs a run on exactly the hundredth frame after opening.
  if (t == 100) propSound(this, "door_stnslid_open.anm");
  if (t > 100) {
    float x = static_cast<float>(t - 100) * 0.02f;
    if (x > 1.0f) x = 1.0f;
    // The slide starts gently and reaches 400 quarter units, which is 100 units, at frame 150.
    // Halfway, at frame 125, x is 0.5 and the curve gives 0.3125, so slide is 125 and the door has
    // moved 31.25 units.
    slide = static_cast<int16_t>(400.0f * (1.5f * x * x - 0.5f * x * x * x));
  }
  if (t > 150) setCollision(0);
  if (t > 250) objectRemoveFromRunList(this);
  moveDoor({-static_cast<float>(push) / 4.0f, static_cast<float>(slide) / 4.0f, 0.0f}, 0);
}

int DoorSecret::msg_save(void* buffer) {
  static_cast<uint8_t*>(buffer)[0] = static_cast<uint8_t>(opened);
  return 1;
}

int DoorSecret::msg_load(void* data, int size) {
  if (size < 1) return -1;
  opened = static_cast<int8_t>(static_cast<const uint8_t*>(data)[0]);
  if (opened) {
    setCollision(0);
    // The opening frame is not in the record, so an opened door does not replay its slide; it is
    // put 300 units down with its collision off.
    moveDoor({0, 0, -300.0f}, 0);
    flags &= ~kObjPokeable;
  }
  return 1;
}

// ---- FloorSwitch ---------------------------------------------------------------------------
FloorSwitch::FloorSwitch(Point3 p, char** t) : WorldPart(p, nullptr, t) { objectAddToMediumRunList(this); }
FloorSwitch::~FloorSwitch() = default;
GameObject* FloorSwitch::clone() { return objectCopyOf(*this); }

// Reads the new state, so state has to be changed before this is called: pressing passes 1 and
// releasing 0.
void FloorSwitch::fire() { fireActions(this, state == 1 ? 1 : 0); }

void FloorSwitch::msg_run() {
  if (!world || door < 0) return;
  Point3 lo, hi;
  worldFindDoorBoundingBox(world, door, &lo, &hi);
  // The box reaches 6 units above the plate, so that things resting on top of it are found.
  hi.z += 6.0f;
  GameObject* found[64];
  objectFindInBox(lo, hi, found, 64);
  char* key = findTagString("keyObject", 0);
  GameObject* presser = nullptr;
  for (int i = 0; found[i] && !presser; ++i) {
    // Passable objects do not press the plate. With a "keyObject" tag only an object of that name
    // does, and the search stops at the first one that fits.
    if (found[i] == this || (found[i]->flags & kObjPassable)) continue;
    if (key) {
      // An object without a name is not the key.
      char* n = found[i]->findTagString("name", 0);
      if (!n || std::strcmp(n, key) != 0) continue;
    }
    presser = found[i];
  }
  auto press = [this](float d) {
    moveDoor({0, 0, -d}, 0);
    // The door's height is lowered with the visible plate, so the two stay together.
    if (world) worldSetDoorHeight(world, door, static_cast<float>(doorHeight) - d);
  };
  if (state == 0) {
    if (presser) {
      objectAddToRunList(this);
      char name[40];
      std::snprintf(name, sizeof name, "game_floorplt_dprss%d.anm", 1 + (eRand() & 1));
      propSound(this, name);
      state = 1;
      fire();
    } else if (depth > 0.0f) {
      // Quarter steps are exact in floating point, so depth meets 0 and 1 precisely, four runs
      // apart.
      depth -= 0.25f;
      press(depth);
      if (depth <= 0.0f) objectAddToMediumRunList(this);
    }
  } else {
    if (!presser) {
      state = 0;
      fire();
    } else if (depth < 1.0f) {
      depth += 0.25f;
      press(depth);
      if (depth >= 1.0f) objectAddToMediumRunList(this);
    }
  }
}

int FloorSwitch::msg_save(void* buffer) {
  static_cast<uint8_t*>(buffer)[0] = static_cast<uint8_t>(state);
  return 1;
}
int FloorSwitch::msg_load(void* data, int size) {
  if (size < 1) return -1;
  // Only the state is restored, not the depth. A plate saved as pressed therefore does not fire
  // its press again; it sinks if something still stands on it and fires the release if nothing
  // does.
  state = static_cast<int8_t>(static_cast<const uint8_t*>(data)[0] ? 1 : 0);
  return 1;
}

// ---- RollDoor ------------------------------------------------------------------------------
RollDoor::RollDoor(Point3 p, short y, char** t) : WorldPart(p, rollDoorResourceMap, t) {
  yaw = y;
  cullRadius = 72;
  cullHeight = 84;
  // This door draws its own model in msg_draw, so it takes back the flag by which WorldPart keeps
  // parts from being drawn.
  flags &= ~kObjNoGridDraw;
  setCollision(1);
}
RollDoor::~RollDoor() = default;
GameObject* RollDoor::clone() { return objectCopyOf(*this); }

int RollDoor::msg_getPokeName(uint16_t* text, int) {
  pokeNameCopy(text, textGetString("OpenDoor"));
  return 1;
}
void RollDoor::msg_trigger(int) { msg_poke(0); }

void RollDoor::msg_poke(int) {
  flags &= ~kObjPokeable;
  if (door < 0) return;
  objectAddToRunList(this);
  propSound(this, "door_stn_open.anm");
  opened = 1;
}

void RollDoor::msg_run() {
  // The way is cleared while the door is still rolling, well before the last of its 126 moves. The
  // run after those takes it off the list and hides it.
  if (frames > 100) setCollision(0);
  if (frames++ >= 126) {
    objectRemoveFromRunList(this);
    flags |= kObjNoGridDraw;
    return;
  }
  pos.x -= speed * icos(yaw + 16384);
  pos.y -= speed * isin(yaw + 16384);
  objectUpdateInGrid(this);
  // The roll uses the same speed as the movement, so the door turns faster as it travels faster.
  roll = static_cast<int16_t>(static_cast<int>(static_cast<float>(roll) - speed * 200.0f));
  speed += 0.01f;
}

void RollDoor::msg_draw() {
  auto* m = static_cast<_modelHeader*>(resMap ? resMap[1].resource : nullptr);
  if (!m) return;
  Matrix34 w;
  matMakeTransYaw(&w, pos, static_cast<short>(yaw + 32768));
  // The rotation rows come first in the larger matrix, which is what lets matRot treat it as a 3
  // by 3 one and leave the position row alone.
  matRot(reinterpret_cast<Matrix33*>(&w), 0, roll);
  modelDraw(m, static_cast<_texture*>(resMap[2].resource), 3, pos, &w, nullptr, ~0ul, nullptr, 0);
}

int RollDoor::msg_save(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  writeI32(b, opened);
  writeI32(b + 4, door);
  writeF32(b + 8, speed);
  writeI32(b + 12, frames);
  return kSaveBytes;
}

int RollDoor::msg_load(void* data, int size) {
  if (size < kSaveBytes) return -1;
  const auto* b = static_cast<const uint8_t*>(data);
  const int saved = readI32(b + 4);
  // The stored door is outside input: only a door the world has replaces
  // the one the constructor bound, which is given back first.
  Point3 h;
  float fa, fb;
  bool mirrored;
  // worldGetDoorHinge serves here only to tell whether the saved door exists; the values it fills
  // in are not used.
  if (saved != door && world && saved >= 0 && worldGetDoorHinge(world, saved, &h, &fa, &fb, &mirrored)) {
    propReleaseDoor(door, doorHeight);
    worldTakeDoor(world, saved);
    door = static_cast<int16_t>(saved);
  } else if (saved != door) {
    hostPrintf("rolling door record: door %d refused\n", saved);
  }
  opened = static_cast<int16_t>(readI32(b));
  speed = readF32(b + 8);
  frames = readI32(b + 12);
  setCollision(1);
  // The height is read again because the door may have been exchanged; the old height was still
  // needed above to release the old door.
  if (world && door >= 0) doorHeight = static_cast<int16_t>(worldGetDoorHeight(world, door));
  if (opened) {
    flags &= ~kObjPokeable;
    // The saved frame count decides how it goes on: a door stopped halfway rolls further, while
    // one that had finished clears its collision and hides itself in a single run.
    objectAddToRunList(this);
  }
  return kSaveBytes;
}

// ---- FallPlatform --------------------------------------------------------------------------
FallPlatform::FallPlatform(Point3 p, char** t, int maker) : WorldPart(p, nullptr, t) {
  pathMaker = maker ? 1 : 0;
  objectAddToMediumRunList(this);
  if (findTagInt("goal", 0)) goal = 1;
}
FallPlatform::~FallPlatform() = default;
GameObject* FallPlatform::clone() { return objectCopyOf(*this); }

namespace {
int platformsAround(FallPlatform* self, FallPlatform** out, int max) {
  GameObject* found[64];
  // found has 64 places, so max must not exceed 63; the callers ask for 15 and 31. The platform
  // itself lies in the box too and is skipped below.
  objectFindInBox({self->pos.x - 156.0f, self->pos.y - 156.0f, self->pos.z - 60.0f},
                  {self->pos.x + 156.0f, self->pos.y + 156.0f, self->pos.z + 60.0f}, found, max + 1);
  int n = 0;
  for (int i = 0; found[i] && n < max; ++i)
    if (found[i] != self)
      if (auto* f = dynamic_cast<FallPlatform*>(found[i])) out[n++] = f;
  return n;
}
}  // namespace

// Searches at random, depth first, for a way to a platform tagged "goal". Platforms on the way
// found are stamped with this frame in pathFrame as the calls return, and pathDepth holds the
// distance in steps from the start. Because the stamps are frame numbers, nothing has to be
// cleared before the next search.
bool FallPlatform::findPath(int d) {
  pathDepth = static_cast<int16_t>(d);
  visitFrame = frameNm;
  if (goal) {
    pathFrame = frameNm;
    return true;
  }
  FallPlatform* around[15];
  int n = platformsAround(this, around, 15);
  int k = 0;
  for (int i = 0; i < n; ++i)
    if (around[i]->visitFrame != frameNm && around[i]->state == 0) around[k++] = around[i];
  while (k > 0) {
    const int pick = eRand() % k;
    FallPlatform* c = around[pick];
    if (c->findPath(d + 1)) {
      pathFrame = frameNm;
      return true;
    }
    // A dead end is replaced by the last candidate and the list shrinks by one. With three left
    // and the first one failing, the third moves to its place and two remain.
    around[pick] = around[--k];
  }
  return false;
}

void FallPlatform::msg_trigger(int) {
  // A platform already flashing, falling or returning ignores the trigger, so its course is not
  // restarted.
  if (state != 0) return;
  objectAddToRunList(this);
  state = 1;
  // The delay of 16 to 23 is taken off the flashing time in msg_run, so a triggered platform falls
  // early and neighbours do not all drop together.
  flashDelay = static_cast<int16_t>(16 + (eRand() & 7));
}

void FallPlatform::msg_run() {
  if (!world || door < 0) return;
  switch (state) {
    case 0: {
      Point3 lo, hi;
      worldFindDoorBoundingBox(world, door, &lo, &hi);
      // The search covers a thin layer from 12 units below the top of the platform to 6 above it,
      // so things further down do not set it off.
      lo.z = hi.z - 12.0f;
      hi.z += 6.0f;
      GameObject* found[64];
      objectFindInBox(lo, hi, found, 64);
      bool any = false;
      for (int i = 0; found[i] && !any; ++i) any = found[i] != this && !(found[i]->flags & kObjPassable);
      if (!any) return;
      if (pathMaker) {
        findPath(0);
        FallPlatform* around[31];
        const int n = platformsAround(this, around, 31);
        int deepest = 0;
        // Of the neighbours on the way found, only those with the greatest depth remain. With
        // depths 1 and 3, the platform at 3 stays and the one at 1 falls with the neighbours off
        // the path. If no way was found, none of them carries this frame's stamp and the whole
        // group is triggered.
        for (int i = 0; i < n; ++i)
          if (around[i]->pathFrame == frameNm && around[i]->pathDepth > deepest) deepest = around[i]->pathDepth;
        for (int i = 0; i < n; ++i)
          if (around[i]->pathFrame != frameNm || around[i]->pathDepth < deepest) around[i]->msg_trigger(1);
      }
      objectAddToRunList(this);
      state = 1;
      break;
    }
    case 1: {
      const int old = counter++;
      worldSetDoorFlash(world, door, (old >= 3 && old <= 5) || (counter >= 15 && counter <= 17));
      // A delay of 20 on an ordinary platform leaves a limit of 9, so it falls on the tenth run.
      // Even the longest delay, 23, leaves time for the first flash to end.
      if (counter > (pathMaker ? 41 : 29) - flashDelay) {
        state = 2;
        counter = 0;
        char name[40];
        std::snprintf(name, sizeof name, "game_platform_fall%d.anm", 1 + eRand() % 3);
        propSound(this, name);
      }
      break;
    }
    case 2:
      fallSpeed += 10.8f;
      // Starting from rest, the depth after n runs is 0.108 * n * (n + 1). It passes 720 on run
      // 82, at about 735 units.
      fallDepth += fallSpeed * 0.02f;
      moveDoor({0, 0, -fallDepth}, 0);
      worldSetDoorHeight(world, door, static_cast<float>(static_cast<int>(doorHeight - fallDepth)));
      if (fallDepth > 720.0f) {
        counter = 0;
        state = 3;
        objectAddToSlowRunList(this);
      }
      break;
    case 3:
      // The wait is counted in runs of the slow list, so the limit means five of those, not five
      // frames.
      if (counter++ >= 4) {
        state = 4;
        objectAddToRunList(this);
        // A start between 0 and -31 holds the platform back for a random time, since nothing moves
        // while counter is below zero.
        counter = -(eRand() & 31);
      }
      break;
    default: {
      ++counter;
      if (counter < 0) return;
      // The return begins about 360 units below the resting place and slows down on arrival: at
      // counter 25, x is 0.5, its square 0.25 and the offset -90. Past 50, x is set to zero, so
      // the move below puts the platform exactly in place with no turn.
      float x = static_cast<float>(50 - counter) * 0.02f;
      if (x < 0.0f) {
        x = 0.0f;
        // The door's height is restored only on arrival; during the rise it keeps the low value
        // left by the fall.
        worldSetDoorHeight(world, door, doorHeight);
        objectAddToMediumRunList(this);
        counter = 0;
        fallSpeed = fallDepth = 0.0f;
        state = 0;
      }
      const float g = x * x;
      // The turn can reach -55080, which does not fit a short. Going through int makes it wrap to
      // 10456, while a direct conversion from float would be undefined.
      moveDoor({0, 0, -360.0f * g}, static_cast<short>(static_cast<int>(-360.0f * g * 153.0f)));
      break;
    }
  }
}

int FallPlatform::msg_save(void* buffer) {
  // The record holds only the path flag; the stage of a fall and its depth are not saved.
  writeI32(buffer, pathMaker);
  return 4;
}
int FallPlatform::msg_load(void* data, int size) {
  if (size < 4) return -1;
  pathMaker = readI32(data) ? 1 : 0;
  return 4;
}

// ---- makers --------------------------------------------------------------------------------
GameObject* makeDoorSwing(Point3 p, char** t) { return new DoorSwing(p, t); }
GameObject* makeDoorSecret(Point3 p, char** t) { return new DoorSecret(p, t); }
GameObject* makeSwitch(Point3 p, char** t) { return new Switch(p, t); }
GameObject* makeFloorSwitch(Point3 p, char** t) { return new FloorSwitch(p, t); }
GameObject* makeRollDoor(Point3 p, short y, char** t) { return new RollDoor(p, y, t); }
