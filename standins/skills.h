// Stand-ins for the abilities whose own files come later (see README.md):
// the creatures' fire storm and the elemental skill arrows. The skill system itself is real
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
// The elemental skill arrows a creature shoots: pool objects recorded when
// made ("<class> <yaw> <rank>").
class SkillArrowProjectile : public StandinSpellObject {
 public:
  SkillArrowProjectile(const char* kind, Point3 pos, short yaw, GameObject* caster, int rank, Skill* skill);
};
class PoisonArrowProjectile : public SkillArrowProjectile {
 public:
  PoisonArrowProjectile(Point3 p, short yaw, GameObject* caster, int rank, Skill* skill)
      : SkillArrowProjectile("PoisonArrowProjectile", p, yaw, caster, rank, skill) {}
};
class ColdArrowProjectile : public SkillArrowProjectile {
 public:
  ColdArrowProjectile(Point3 p, short yaw, GameObject* caster, int rank, Skill* skill)
      : SkillArrowProjectile("ColdArrowProjectile", p, yaw, caster, rank, skill) {}
};
class ExplodeArrowProjectile : public SkillArrowProjectile {
 public:
  ExplodeArrowProjectile(Point3 p, short yaw, GameObject* caster, int rank, Skill* skill)
      : SkillArrowProjectile("ExplodeArrowProjectile", p, yaw, caster, rank, skill) {}
};
class FireArrowProjectile : public SkillArrowProjectile {
 public:
  FireArrowProjectile(Point3 p, short yaw, GameObject* caster, int rank, Skill* skill)
      : SkillArrowProjectile("FireArrowProjectile", p, yaw, caster, rank, skill) {}
};

// A fire storm at a point (recorded "FireStorm <rank>").
class FireStorm : public StandinSpellObject {
 public:
  FireStorm(int rank, GameObject* caster, Point3 at, Skill* skill);
};
