// Stand-ins for the abilities whose own files come later (see README.md):
// the creatures' frost and fire spells. The skill system itself is real
// (gamecore/skills/) and this header passes it on to older callers.
#pragma once

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/skills/registry.h"

// The spells' objects a creature makes: pool objects that record themselves
// when made and go after `life` frames, so that the pools' exhaustion stays
// testable.
class StandinSpellObject : public GameObject {
 public:
  explicit StandinSpellObject(Point3 pos);
  void msg_run() override;
  int life = 30;
};
// The frost-shock projectile of a caster at a rank, flying along yaw
// (recorded "ShockOfFrost <yaw> <rank>").
class ShockOfFrost : public StandinSpellObject {
 public:
  ShockOfFrost(Point3 pos, short yaw, int rank, GameObject* caster, Skill* skill);
};
