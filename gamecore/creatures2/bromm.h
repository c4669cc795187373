// The companion: a named creature on the players' side for good. It idles
// and wanders near home, attacks hostile creatures that come within reach,
// flees a threat when told to, takes an object into its hands on a level
// script's trigger and shows the same news marker as the talking NPC.
#pragma once

#include "gamecore/creatures1/creature.h"

enum : int {
  kBrommModel = 1,
  kBrommTexture = 2,
  kBrommAttack = 3,
  kBrommHitReaction = 4,
  kBrommIdle1 = 5,
  kBrommIdle2 = 6,
  kBrommRun = 9,
  kBrommWalk = 13,
};
enum : int { kBrommAttackState = 6, kBrommFlee = 7 };
extern GameObject::resourceMap brommResourceMap[];

class Bromm : public Creature {
 public:
  Bromm(Point3 position, short yaw, char** tags);
  Bromm(const Bromm&) = default;
  ~Bromm() override;

  void msg_trigger(int n) override;
  void msg_run() override;
  void msg_draw() override;
  void setState(int s) override;
  // No clone of its own: a prediction copy is the plain creature part.

  GameObject* fleeing() const;

  ListHead fleeFrom;        // the object fled from; empties when it goes
  int32_t holding = 0;      // trigger 0 put an object in its hands
};

GameObject* makeBromm(Point3 pos, short yaw, char** tags);
