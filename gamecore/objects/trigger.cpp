/*
 * Area triggers compare the players' positions with a rectangle on each run and start a script
 * when it becomes occupied or empty. On its first run a trigger looks for a TriggerParams object
 * inside its area; the two then point at each other, the parameters supplying limits and actions
 * and passing on and off messages back through countdown. Push triggers work apart from this,
 * answering pokes and running scripts as keys.
 */
#include "gamecore/objects/trigger.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string_view>
#include <typeinfo>

#include "gamecore/kernel/text.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/player.h"

namespace {

constexpr int kTriggerSaveBytes = 5;
constexpr float kSearchDepth = 12000.0f;

// Runs a script function by name; a trigger without a name runs nothing.
int runScript(const char* prefix, char* name) {
  // The -1 differs from a script result of 0, so a nameless trigger never counts as a missed hit
  // under "needScriptHit".
  if (!name) return -1;
  char full[160];
  std::snprintf(full, sizeof full, "%s%s", prefix, name);
  return scriptStart(full);
}

}  // namespace

// ---- Trigger --------------------------------------------------------------------------------

Trigger::Trigger(Point3 position, char** tagList) : GameObject(position, nullptr, tagList) {
  flags = kObjPassable | kObjNoGridDraw;
  float w = static_cast<float>(findTagInt("w", 0)), h = static_cast<float>(findTagInt("h", 0));
  scriptName = findTagString("t", 0);
  // The area reaches down in y from the position, and w may be negative: x 100 with w -30 spans 70
  // to 100.
  minX = std::min(position.x, position.x + w);
  maxX = std::max(position.x, position.x + w);
  minY = std::min(position.y - h, position.y);
  maxY = std::max(position.y - h, position.y);
  playerInside = -1;
  objectAddToMediumRunList(this);
}

Trigger::~Trigger() {
  // Another trigger may have claimed the same parameters since, and its link must stay.
  if (parameters && parameters->trigger == this) parameters->trigger = nullptr;
}

// Edges count as inside, and height is ignored.
int Trigger::pointInside(Point3 p) const { return p.x >= minX && p.x <= maxX && p.y >= minY && p.y <= maxY; }
int Trigger::objectInside(GameObject* o) { return pointInside(o->pos); }

void Trigger::msg_run() {
  // Searching on the first run rather than in the constructor also finds parameters built after
  // this trigger. It happens once, and the first exact TriggerParams found is kept.
  if (!searched) {
    searched = 1;
    GameObject* found[128];
    objectFindInBox(Point3{minX, minY, -kSearchDepth}, Point3{maxX, maxY, kSearchDepth}, found, 128);
    for (GameObject** p = found; *p; ++p) {
      if (typeid(**p) == typeid(TriggerParams)) {
        parameters = static_cast<TriggerParams*>(*p);
        parameters->trigger = this;
        break;
      }
    }
  }
  // Zero means armed, a positive count is a delay in runs, and a negative one means switched off.
  // Players are not tested until it is zero.
  if (countdown != 0) {
    // A switched-off trigger's countdown keeps falling, but a saved record may
    // hold the lowest count: it stays there rather than wrap round to a delay.
    if (countdown != INT32_MIN) --countdown;
    return;
  }

  // The players' objects stand in for their creatures until the player code
  // builds them as game objects: their position is what is tested.
  uint8_t now = 0;
  playerInside = -1;
  for (int i = 0; i < 4; ++i) {
    if (playerGetObject(i) && pointInside(playerGetObject(i)->pos)) {
      now = 1;
      playerInside = i;
      break;
    }
  }
  // Only a change of occupancy acts, so a second player entering an occupied area starts nothing.
  if (now == inside) return;

  int on = now;
  bool limited = false;
  // Either tag fixes which way the trigger fires, whatever the players did; with both set,
  // "offOnly" wins because it is tested last.
  if (parameters) {
    if (parameters->findTagInt("onOnly", 0)) {
      on = 1;
      limited = true;
    }
    if (parameters->findTagInt("offOnly", 0)) {
      on = 0;
      limited = true;
    }
    objectDoMyActions(parameters, on);
  }

  // Set around the call so that natives the script uses can tell which object is running.
  currentRunningObject = this;
  int result;
  if (on) {
    activePlayer = playerInside;
    result = runScript("", scriptName);
  } else {
    result = runScript("not", scriptName);
  }
  currentRunningObject = nullptr;
  inside = now;

  if (!limited) return;
  // Forgetting the occupancy makes a player who is still inside count as a new arrival once the
  // trigger is armed again.
  inside = 0;
  int timeout = parameters->findTagInt("timeout", 0);
  if (timeout != 0) {
    // Multiplying first keeps the precision: a timeout of 3 gives 150 / 15 = 10 runs. A countdown
    // of -1 here means the actions or script switched the trigger off, and that must hold.
    if (countdown != -1) countdown = timeout * 50 / 15;
  } else if (parameters->findTagInt("needScriptHit", 0) && result == 0) {
    // fires again on the next run while a player stays inside
  } else {
    // With neither a timeout nor a missed hit, the trigger fires once and stays off until
    // msg_trigger arms it.
    countdown = -1;
  }
}

int Trigger::msg_save(void* buffer) {
  auto* b = static_cast<char*>(buffer);
  objbytes::writeI32(b, countdown);
  b[4] = static_cast<char>(inside);
  return kTriggerSaveBytes;
}

int Trigger::msg_load(void* data, int size) {
  // A short record is refused before any field changes.
  if (size < kTriggerSaveBytes) return -1;
  const auto* b = static_cast<const char*>(data);
  countdown = objbytes::readI32(b);
  inside = static_cast<uint8_t>(b[4]);
  return kTriggerSaveBytes;
}

GameObject* Trigger::clone() { return objectCopyOf(*this); }

// ---- TriggerParams ---------------------------------------------------------------------------

TriggerParams::TriggerParams(Point3 position, char** tagList) : GameObject(position, nullptr, tagList) {
  flags |= kObjPokeable | kObjPassable | kObjNoGridDraw;
}

TriggerParams::~TriggerParams() {
  if (trigger && trigger->parameters == this) trigger->parameters = nullptr;
}

void TriggerParams::msg_trigger(int on) {
  // Turning on also cancels a delay still running. Before the trigger's first run has linked the
  // pair, this does nothing.
  if (trigger) trigger->countdown = on ? 0 : -1;
}

GameObject* TriggerParams::clone() { return objectCopyOf(*this); }

// ---- PushTrigger -----------------------------------------------------------------------------

PushTrigger::PushTrigger(Point3 position, int y, char** tagList) : GameObject(position, nullptr, tagList) {
  flags |= kObjPokeable | kObjNeverTarget | kObjPassable | kObjNoGridDraw;
  yaw = static_cast<int16_t>(y);
  if (findTagInt("hasPhysics", 0)) flags &= ~kObjPassable;
  if (char* icon = findTagString("icon", 0)) {
    std::string_view name(icon);
    int notLadder = name == "laddup" || name == "ladddown" ? 0 : 1;
    map::addIcon(position, notLadder, icon, yaw, findTagString("iconOffset", 0), findTagString("iconHalfSize", 0),
                 findTagString("iconValue", 0), findTagString("iconScript", 0));
  }
}

PushTrigger::~PushTrigger() = default;

int PushTrigger::msg_getPokeName(uint16_t* text, int) {
  for (int n = 0; char* key = findTagString("key", n); ++n) {
    // A key script returning 0 means locked: the first such key picks the lock message and ends
    // the search. These scripts run each time the name is asked for.
    if (scriptStart(key) == 0) {
      char* lock = findTagString("lockMessage", 0);
      pokeNameCopy(text, lock ? textGetString(lock) : nullptr);
      return 0;
    }
  }
  char* message = findTagString("message", 0);
  pokeNameCopy(text, message ? textGetString(message) : nullptr);
  return 1;
}

void PushTrigger::msg_poke(int) {
  // Without an "action" tag a poke has no effect, and even "once" does not remove the object.
  if (!findTagString("action", 0)) return;
  objectDoMyActions(this, findTagInt("offOnly", 0) ? 0 : 1);
  if (findTagInt("once", 0)) objectAddToDeleteList(this);
}

GameObject* PushTrigger::clone() { return objectCopyOf(*this); }
