/*
 * Level markers here do their work in their constructors and leave the results in shared state.
 * Player start markers compete through gotPlayerStartThisLevel, which climbs to 3 as better
 * matches are built, and each accepted marker overwrites all four start positions and yaws. The
 * light markers write into lightStart, so the last one built of each kind wins. Build order
 * therefore decides the outcome.
 */
#include "gamecore/objects/startmarker.h"

#include <cstring>
#include <new>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/recall.h"
#include "gamecore/kernel/emath.h"

namespace {

// Half of each coordinate, truncated toward zero (held at the grid's limit
// beyond any int).
void halfOf(Point3 p, int32_t* rgb) {
  rgb[0] = objectTruncate(p.x * 0.5f);
  rgb[1] = objectTruncate(p.y * 0.5f);
  rgb[2] = objectTruncate(p.z * 0.5f);
}

}  // namespace

Player1::Player1(Point3 p, short y, char** tagList) : GameObject(p, nullptr, tagList) {
  yaw = y;
  flags |= kObjPassable | kObjNoGridDraw;
  // 3 means the start is settled: a definitive match, or saved positions kept.
  if (gotPlayerStartThisLevel == 3) return;
  bool use = false;
  // The first marker built is a provisional start, so a level without a better match still has
  // one. A "default" marker replaces it only while the state is 1.
  if (gotPlayerStartThisLevel <= 0) {
    use = true;
    gotPlayerStartThisLevel = 1;
  } else if (gotPlayerStartThisLevel == 1 && findTagInt("default", 0)) {
    use = true;
  }
  char* from = findTagString("from", 0);
  // Coming from the named level outranks a default, but state 2 still lets a later match or a
  // named entrance take over.
  if (from && std::strcmp(from, levelName.previous) == 0 && !recallEnter) {
    use = true;
    gotPlayerStartThisLevel = 2;
  }
  if (recallEnter && from && std::strcmp(from, "gate") == 0) {
    use = true;
    gotPlayerStartThisLevel = 3;
  }
  char* entrance = findTagString("name", 0);
  if (entrance && !recallEnter && std::strcmp(entrance, startEntranceName) == 0) {
    use = true;
    gotPlayerStartThisLevel = 3;
  }
  if (!use) return;
  for (int i = 0; i < 4; ++i) {
    playerStartPos[i] = objectFindEmptySpot(pos, 36, 24, nullptr);
    randNext(&syncRandState);
    // A remainder of 0 turns the yaw by -2000, one of 3999 by 1999. Each accepted marker takes
    // four draws from the shared syncRandState, so changing that count shifts later draws.
    playerStartYaw[i] = static_cast<int16_t>(yaw + static_cast<int>((syncRandState >> 16) % 4000) - 2000);
  }
}
Player1::~Player1() = default;
GameObject* Player1::clone() { return objectCopyOf(*this); }

charAmbient_Light::charAmbient_Light(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjPassable | kObjNoGridDraw;
  halfOf(p, lightStart.ambient);
}
charAmbient_Light::~charAmbient_Light() = default;
GameObject* charAmbient_Light::clone() { return objectCopyOf(*this); }

charDirectional_Light::charDirectional_Light(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjPassable | kObjNoGridDraw;
  halfOf(p, lightStart.directional);
}
charDirectional_Light::~charDirectional_Light() = default;
GameObject* charDirectional_Light::clone() { return objectCopyOf(*this); }

charDirectional_LightD::charDirectional_LightD(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjPassable | kObjNoGridDraw;
  lightStart.direction = p;
}
charDirectional_LightD::~charDirectional_LightD() = default;
GameObject* charDirectional_LightD::clone() { return objectCopyOf(*this); }
