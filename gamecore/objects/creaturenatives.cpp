// The level script's natives on creatures and monsters: destroying, hiding,
// showing and moving them by name, their following, path and side bits,
// their animations and health, hurting the players near an object, and the
// counts a level waits on before it moves on.
#include <cmath>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"

namespace {

constexpr int kNamedMax = 512;
constexpr int kCountMax = 128;
// The script's hidden bit of a creature's suspension byte.
constexpr int8_t kHiddenByScript = 0x08;
constexpr uint32_t kDeadCreature = kObjCreature | kObjNeverTarget;
constexpr float kNoPlayerNear = 100000.0f;

// The objects registered under a name argument, null-terminated, at most
// max - 1 of them.
template <int Max>
struct Named {
  GameObject* list[Max];
  Named(AMX* amx, cell address) {
    char name[kScriptNameChars];
    objectFindObject(scriptArgName(amx, address, name), list, Max);
  }
  GameObject** begin() { return list; }
  GameObject** end() {
    GameObject** e = list;
    while (*e) ++e;
    return e;
  }
};

GameObject* firstNamed(AMX* amx, cell address) {
  char name[kScriptNameChars];
  return objectFindObject(scriptArgName(amx, address, name));
}

// Calls fn on every creature among the objects of the name.
template <class Fn>
void eachNamedCreature(AMX* amx, cell address, Fn fn) {
  Named<kNamedMax> found(amx, address);
  for (GameObject* o : found)
    if (Creature* c = gameAsCreature(o)) fn(c);
}

bool deadCreature(const GameObject* o) { return (o->flags & kDeadCreature) == kDeadCreature; }

// Cleared by the grid walk of "checkMonstersLeft" at a living monster.
uint8_t noMonsters = 0;

void clearAtLivingMonster(GameObject* o) {
  if ((o->flags & (kObjCreature | kObjNeverTarget | kObjPlayer)) == kObjCreature) noMonsters = 0;
}

}  // namespace

// ---- on every object of a name ----

cell amxDeleteMonster(AMX* amx, cell* params) {
  Named<kNamedMax> found(amx, params[1]);
  for (GameObject* o : found) delete o;
  return 0;
}

cell amxHideMonster(AMX* amx, cell* params) {
  Named<kNamedMax> found(amx, params[1]);
  for (GameObject* o : found) {
    objectRemoveFromGrid(o);
    if (Creature* c = gameAsCreature(o)) c->mode = static_cast<int8_t>(c->mode | kHiddenByScript);
  }
  return 0;
}

cell amxShowMonster(AMX* amx, cell* params) {
  Named<kNamedMax> found(amx, params[1]);
  for (GameObject* o : found) {
    objectUpdateInGrid(o);
    if (Creature* c = gameAsCreature(o)) c->mode = static_cast<int8_t>(c->mode & ~kHiddenByScript);
  }
  return 0;
}

cell amxMoveMonster(AMX* amx, cell* params) {
  GameObject* target = firstNamed(amx, params[2]);
  if (!target) return 0;
  Named<kNamedMax> found(amx, params[1]);
  for (GameObject* o : found) {
    o->pos = target->pos;
    o->yaw = target->yaw;
    objectUpdateInGrid(o);
  }
  return 0;
}

// Charmed for good: it takes the players' side and forgets its enemies.
cell amxFollowPlayer(AMX* amx, cell* params) {
  eachNamedCreature(amx, params[1], [](Creature* c) {
    c->creatureFlags |= kCreatureFollowBehind;
    c->charm(-1);
  });
  return 0;
}
cell amxStopFollowingPlayer(AMX* amx, cell* params) {
  eachNamedCreature(amx, params[1], [](Creature* c) { c->creatureFlags &= ~kCreatureFollowBehind; });
  return 0;
}
cell amxFollowPath(AMX* amx, cell* params) {
  eachNamedCreature(amx, params[1], [](Creature* c) { c->creatureFlags |= kCreaturePath; });
  return 0;
}
// It stays where the path left it: that spot becomes its home.
cell amxStopFollowingPath(AMX* amx, cell* params) {
  eachNamedCreature(amx, params[1], [](Creature* c) {
    c->creatureFlags &= ~kCreaturePath;
    c->homePos = c->pos;
  });
  return 0;
}
cell amxFriendly(AMX* amx, cell* params) {
  eachNamedCreature(amx, params[1], [](Creature* c) {
    c->flags |= kObjFriendly;
    c->creatureFlags |= kCreatureFriendly;
  });
  return 0;
}
cell amxUnFriendly(AMX* amx, cell* params) {
  eachNamedCreature(amx, params[1], [](Creature* c) {
    c->flags &= ~kObjFriendly;
    c->creatureFlags &= ~kCreatureFriendly;
  });
  return 0;
}

// -1 shows the animation at once at its end, holding it; other values are
// the component flags it blends in with over 0.3 seconds. A lump or an
// animation the disc lacks plays nothing.
cell amxStartNPCAnim(AMX* amx, cell* params) {
  char lump[kScriptNameChars], animName[kScriptNameChars];
  scriptArgName(amx, params[2], lump);
  auto* anim = static_cast<AnimationHeader*>(scriptNamedResource(lump, scriptArgName(amx, params[3], animName)));
  if (!anim) return 0;
  const cell flags = params[4];
  eachNamedCreature(amx, params[1], [anim, flags](Creature* c) {
    AnimationState* s = &c->anim;
    if (flags == -1) {
      animInitState(s);
      animAdd(s, anim, kAnimTransition | kAnimHold);  // replaces the lower components, held
      animSetToEnd(s);
      animResetFramestates(s);
    } else {
      animAddTransitionTo(s, anim, 0.3f, flags);
    }
  });
  return 0;
}

cell amxCountLiveObjects(AMX* amx, cell* params) {
  Named<kCountMax> found(amx, params[1]);
  cell n = 0;
  for (GameObject* o : found) n += deadCreature(o) ? 0 : 1;
  return n;
}

// ---- on the first object of a name ----

// Without the object there is nothing at its end; an object that is no
// creature answers for its own animation, as "propAnimAtEnd" would.
cell amxNPCAnimAtEnd(AMX* amx, cell* params) {
  GameObject* o = firstNamed(amx, params[1]);
  AnimationState* s = o ? o->propAnimation() : nullptr;
  return s && (s->flags & kAnimHeldEnd) ? 1 : 0;
}

cell amxGetHitPoints(AMX* amx, cell* params) {
  Creature* c = gameAsCreature(firstNamed(amx, params[1]));
  return c ? static_cast<cell>(c->health) : 0;
}
// A missing name or an object that is no creature changes nothing.
cell amxSetHitPoints(AMX* amx, cell* params) {
  if (Creature* c = gameAsCreature(firstNamed(amx, params[1]))) c->health = static_cast<float>(params[2]);
  return 0;
}

// Without the object no player is near it: the far answer.
cell amxClosestPlayerDist(AMX* amx, cell* params) {
  GameObject* o = firstNamed(amx, params[1]);
  float best = kNoPlayerNear;
  if (!o) return static_cast<cell>(best);
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    const Player* p = playerGetObject(playersAlive[i]);
    if (!p) continue;
    const float dx = p->pos.x - o->pos.x, dy = p->pos.y - o->pos.y, dz = p->pos.z - o->pos.z;
    best = std::fmin(best, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  return static_cast<cell>(best);
}

// Hurts every live player strictly within the radius of the object and
// throws it away from the object; without the object nobody is hurt.
cell amxHitPlayers(AMX* amx, cell* params) {
  GameObject* source = firstNamed(amx, params[1]);
  if (!source) return 0;
  const float radius = static_cast<float>(params[2]);
  const float damage = static_cast<float>(params[3]);
  const float push = static_cast<float>(params[4]);
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    Player* p = playerGetObject(playersAlive[i]);
    if (!p) continue;
    const Point3 d = {p->pos.x - source->pos.x, p->pos.y - source->pos.y, p->pos.z - source->pos.z};
    if (!(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < radius)) continue;
    p->msg_hurt(damage, nullptr, 0);
    p->hurtForce = push;
    p->hurtYaw = iatan2(d.y, d.x);
  }
  return 0;
}

// ---- the whole level ----

// Corpses and loose props everywhere on the grid go at once; players stay.
cell amxReapEnemies(AMX*, cell*) {
  GameObject* found[kNamedMax];
  objectFindInBox({-60000.0f, -60000.0f, -60000.0f}, {60000.0f, 60000.0f, 60000.0f}, found, kNamedMax);
  for (GameObject** o = found; *o; ++o) {
    const std::type_info& t = typeid(**o);
    const bool loose = t == typeid(PhProp) || t == typeid(Prop) || t == typeid(ItemProp);
    if ((deadCreature(*o) || loose) && !((*o)->flags & kObjPlayer)) delete *o;
  }
  return 0;
}

cell amxCheckIfAnyMonstersRemain(AMX*, cell*) {
  noMonsters = 1;
  objectIterateGrid(clearAtLivingMonster);
  return noMonsters ? 0 : 1;
}
