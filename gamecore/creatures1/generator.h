// The generator: an invisible spawner that makes creatures of a named class
// at its own place, one at a time, the next only after the last has died, up
// to four. Players start it by crossing the line ahead of it or (with
// "radiustrigger") by coming near the point ahead of it; a triggerable one
// makes one extra creature per trigger.
#pragma once

#include "gamecore/creatures1/creature.h"

class Generator : public Creature {
 public:
  Generator(Point3 position, short yaw, char** tags);
  ~Generator() override;

  GameObject* clone() override;
  void msg_run() override;
  void msg_draw() override {}
  void msg_trigger(int n) override;
  int msg_save(void* record) override;
  int msg_load(void* record, int size) override;
  _modelHeader* getModel() override { return nullptr; }
  void setState(int s) override;

  GameObject* spawnedObject() const { return spawned.first ? static_cast<GameObject*>(spawned.first->object) : nullptr; }

  char* spawnClass = nullptr;   // the class name handed to the factory
  int32_t maxSpawns = 4;        // creatures made while running before it stops
  int32_t spawnCount = 0;       // made so far while running (failures count)
  uint32_t generatorFlags = 0;  // kGeneratorTriggerable, kGeneratorProximity
  ListHead spawned;             // the creature last made while running

 private:
  GameObject* makeOne();
};

enum : uint32_t { kGeneratorTriggerable = 1, kGeneratorProximity = 2 };
enum : int { kGeneratorRunning = 3 };

GameObject* makeGenerator(Point3 pos, short yaw, char** tags);
