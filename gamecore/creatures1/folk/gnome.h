// Gnomes: friendly villagers. Soldiers fight the players' enemies; workers
// and peasants wander and stop to chat when they bump into each other. The
// navigator stands or strolls near its home or the player it follows. All
// are the players' allies by a charm that never ends.
#pragma once

#include "gamecore/creatures1/creature.h"

class Gnome : public Creature {
 public:
  Gnome(Point3 position, short yaw, char** tags, char* name);
  Gnome(const Gnome& other);
  ~Gnome() override;

  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  void msg_moveCollision(GameObject** hits) override;
  GameObject* clone() override;
  void setState(int s) override;
  void initType();

  int32_t gnomeType = 0;  // 0 soldier, 1 worker, 2 peasant
  ListHead talkPartner;   // the gnome it chats with
  int32_t talkUntil = 0;  // end of the chat; after it, no new chat before this

 private:
  void talkTo(GameObject* partner);
};
static_assert(creatureFitsPool<Gnome>(), "a gnome fits the large object block");

class GnomeNavigator : public Creature {
 public:
  GnomeNavigator(Point3 position, short yaw, char** tags);
  GnomeNavigator(const GnomeNavigator&) = default;

  void msg_run() override;
  void msg_draw() override;
  void setState(int s) override;
};
static_assert(creatureFitsPool<GnomeNavigator>(), "a navigator fits the large object block");

enum : int {
  kGnomeAttack = 6,
  kGnomeChat = 13,
};
enum : int {
  kGnomeModel = 1,
  kGnomeTexture = 2,
  kGnomeIdle1 = 3,
  kGnomeRun = 6,
  kGnomeAttack1 = 7,
  kGnomeBlockHit = 11,
  kGnomeSoldierIdle = 12,
  kGnomeTalk3 = 15,
  kGnomeWalk = 19,
  kNavigatorIdle1 = 3,
  kNavigatorRun = 6,
  kNavigatorWalk = 10,
};
extern GameObject::resourceMap gnomeResourceMap[];
extern GameObject::resourceMap gnomenavigatorResourceMap[];

GameObject* makeGnome(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeGnomeNavigator(Point3 pos, short yaw, char** tags);
