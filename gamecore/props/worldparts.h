// Level entities that take one of the world's doors and animate it: a
// swinging door, a secret sliding door, a rolling boulder, a switch, a floor
// pressure plate and a collapsing floor tile. WorldPart binds the closest
// free door within 80 units and gives it back when it goes.
#pragma once

#include <cstdint>

#include "gamecore/objects/gameobj.h"

// Gives these level entities one base that keeps the bound door and offers moveDoor and
// setCollision for acting on it. Subclasses are driven through msg_poke and msg_trigger;
// FloorSwitch has neither and relies on msg_run. The classes that override msg_run also override
// msg_load and msg_save, so progress through an animation can be kept with the level. Each
// subclass has its own clone, which lets a copy be made through a GameObject pointer without
// knowing the concrete type.
class WorldPart : public GameObject {
 public:
  WorldPart(Point3 position, resourceMap* map, char** tags);
  ~WorldPart() override;
  // The starting -1 keeps a part without a door apart from one that holds door 0.
  int16_t door = -1;
  int16_t doorHeight = 0;

 protected:
  void moveDoor(Point3 offset, short yaw);
  void setCollision(int on);
};

class Switch : public WorldPart {
 public:
  Switch(Point3 position, char** tags);
  ~Switch() override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
};

class DoorSwing : public WorldPart {
 public:
  // The three fields below take 2 + 4 + 1 = 7 bytes, which fits in these 8.
  static constexpr int kSaveBytes = 8;
  DoorSwing(Point3 position, char** tags);
  ~DoorSwing() override;
  void msg_trigger(int on) override;
  void msg_run() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
  virtual void msg_presave() {}
  int16_t angle = 0;
  float speed = 0.0f;
  int8_t side = 0;
};

class DoorSecret : public WorldPart {
 public:
  DoorSecret(Point3 position, char** tags);
  ~DoorSecret() override;
  void msg_trigger(int on) override;
  void msg_run() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
  int16_t push = 0;
  int16_t slide = 0;
  int32_t openFrame = 0;
  int8_t opened = 0;
};

class FloorSwitch : public WorldPart {
 public:
  FloorSwitch(Point3 position, char** tags);
  ~FloorSwitch() override;
  void msg_run() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;
  int8_t state = 0;
  float depth = 0.0f;

 private:
  void fire();
};

extern GameObject::resourceMap rollDoorResourceMap[];

class RollDoor : public WorldPart {
 public:
  // The four fields below take 4 + 4 + 2 + 2 = 12 of these 16 bytes.
  static constexpr int kSaveBytes = 16;
  RollDoor(Point3 position, short yaw, char** tags);
  ~RollDoor() override;
  void msg_trigger(int on) override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;
  virtual void msg_presave() {}
  float speed = 0.0f;
  int32_t frames = 0;
  int16_t roll = 0;
  int16_t opened = 0;
};

class FallPlatform : public WorldPart {
 public:
  FallPlatform(Point3 position, char** tags, int pathMaker);
  ~FallPlatform() override;
  void msg_trigger(int on) override;
  void msg_run() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;
  bool findPath(int depth);
  int32_t state = 0;
  int32_t counter = 0;
  float fallSpeed = 0.0f;
  float fallDepth = 0.0f;
  // No frame number counted up from 0 equals the starting -1, so a fresh tile does not pass for
  // one already visited.
  int32_t visitFrame = -1;
  int32_t pathFrame = -1;
  int8_t goal = 0;
  int8_t pathMaker = 0;
  int16_t pathDepth = 0;
  int16_t flashDelay = 0;
};

// Each derived part has such a function except FallPlatform, whose constructor also needs a
// pathMaker value. The result is a base pointer, but the destructors are virtual, so deleting it
// still reaches the WorldPart destructor that gives the door back.
GameObject* makeDoorSwing(Point3 pos, char** tags);
GameObject* makeDoorSecret(Point3 pos, char** tags);
GameObject* makeSwitch(Point3 pos, char** tags);
GameObject* makeFloorSwitch(Point3 pos, char** tags);
GameObject* makeRollDoor(Point3 pos, short yaw, char** tags);
