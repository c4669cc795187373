// The loot furniture: the breakable and explosive Container (barrels,
// crates, pots, jars, the powder keg), the treasure Chest, the WeaponRack
// that shows a weapon, and their tag-driven forms AutoChest and
// AutoContainer, with the "LP" forms that carry one particle and light unit.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/player/item.h"
#include "gamecore/props/autoobject.h"
#include "gamecore/props/propkit.h"

struct _texture;

class Container : public GameObject {
 public:
  static constexpr int kSaveBytes = 28;
  // Each value is a single bit, so one kind can join several: 0x81 is breakable with the crate
  // sound. AutoContainer repeats 0x1, 0x4 and 0x8 in its own enum, so a change to one of these has
  // to be made in both if they are to stay alike.
  enum : int32_t {
    kBreakable = 0x1, kExplosive = 0x4, kImmovable = 0x8, kClaySound = 0x40, kCrateSound = 0x80,
    kBarrelSound = 0x100, kEveryChunk = 0x200, kSnowPuffs = 0x400,
  };
  Container(Point3 pos, short yaw, char** tags);
  Container(Point3 pos, short yaw, char* lump, char* model, char* texture, char* brokenModel, char* brokenTexture,
            int radius, int height, int kind, char** tags);
  ~Container() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;

  // These five are bare pointers: a memberwise copy of the container points at the same text, so
  // the text has to outlive each object that reads it. AutoContainer keeps its broken names in
  // arrays instead.
  char* lumpName = nullptr;
  char* modelName = nullptr;
  char* textureName = nullptr;
  char* brokenModelName = nullptr;
  char* brokenTextureName = nullptr;
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  int32_t kind = 0;
  PropSlide slide;
  int32_t timer = 0;
  // Starts at -1, the mark PointSourceSound also uses for no sound, which leaves 0 free as a real
  // handle.
  int32_t fuseSound = -1;
  int32_t state = 0;

 private:
  void explode();
  void breakApart();
};

class Chest : public GameObject {
 public:
  static constexpr int kSaveBytes = 12;
  Chest(Point3 pos, short yaw, char** tags, int variant);
  ~Chest() override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;

  int16_t gold = 0;
  int32_t pokeFrame = 0;
  uint32_t activeChunks = 0;
  uint8_t bomb = 0;
  // Eight bits, while the constructor and makeChest take an int: a value stored here keeps its low
  // byte, so 256 would become 0.
  uint8_t variant = 0;
  AnimationState anim;
  int32_t opened = 0;
};
// Eight pointers to resource tables: a valid index runs from 0 to 7.
extern GameObject::resourceMap* chestResourceList[8];

class WeaponRack : public GameObject {
 public:
  WeaponRack(Point3 pos, int yaw, char** tags);
  ~WeaponRack() override;
  void msg_draw() override;
  int msg_getPokeName(uint16_t* text, int player) override;
  // The empty body replaces the inherited handling, so a poke changes nothing on the rack even
  // though it still answers msg_getPokeName.
  void msg_poke(int) override {}
  GameObject* clone() override;
  item::description item{};
};

class AutoChest : public AutoObject {
 public:
  static constexpr int kSaveBytes = 12;
  AutoChest(const char* className, Point3 pos, short yaw, char** tags);
  ~AutoChest() override;
  void msg_run() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  void spawnItems();

  int32_t chestState = 0;
  int16_t gold = 0;
  int32_t fuseStart = 0;
  uint8_t bomb = 0;
  uint8_t spare = 0;
  int32_t openFrame = 0;
  int32_t leanTo = 0;
  uint8_t soundKind = 0;
  AnimationHeader* openAnim = nullptr;
};

class AutoContainer : public AutoObject {
 public:
  enum : uint32_t { kBreakable = 0x1, kExplodeable = 0x4, kImmovable = 0x8 };
  AutoContainer(const char* className, Point3 pos, short yaw, char** tags);
  ~AutoContainer() override;
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_run() override;
  void msg_collision(GameObject* other) override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  // The crash sound a class name and "Sound" tag give: 0 barrel, 1 pot, 2 basket.
  static int crashSoundFor(const char* name, const char* soundTag);

  _modelHeader* brokenModel = nullptr;
  _texture* brokenTexture = nullptr;
  // Holds 31 characters and the terminating zero, as does the array below. The text lies inside
  // the object, so a copy carries its own.
  char brokenModelName[32] = {};
  char brokenTextureName[32] = {};
  uint8_t crashSound = 0;
  uint32_t kindFlags = 0;
  PropSlide slide;
  int32_t timer = 0;
  int32_t fuseSound = -1;
  int32_t containerState = 0;
  // Both slots start null, so code that walks the pair has to test each one.
  GameObject* blockers[2] = {};

 private:
  void explode();
  void breakApart();
};

// A tag-driven chest or container with one unnumbered particle and light
// unit at its position.
template <class Base>
class WithUnit : public Base {
 public:
  // Base is complete before the unit is made from the same position and tags, so a virtual call
  // made inside Base's constructor does not reach the overrides below.
  WithUnit(const char* className, Point3 pos, short yaw, char** tags) : Base(className, pos, yaw, tags) {
    unit = new AddParticle(pos, tags);
  }
  // This body runs before Base's destructor, so the unit is released while the rest of the object
  // is still whole.
  ~WithUnit() override { autoReleaseUnit(unit); }
  // The unit runs first, at the position the object had before Base moves it. Nothing here touches
  // the object after Base::msg_run, so the order also holds for a base run that ends in deletion.
  void msg_run() override {
    if (unit) unit->run(this->pos);
    Base::msg_run();
  }
  // Goes straight to AutoObject because neither AutoChest nor AutoContainer declares a msg_draw;
  // one added to either would be skipped until this call is changed. The this-> is needed since
  // pos belongs to a base that depends on the template parameter.
  void msg_draw() override {
    if (unit) unit->draw(this->pos, nullptr, 0);
    AutoObject::msg_draw();
  }
  AddParticle* unit = nullptr;
};

// A run passes through WithUnit to AutoChest::msg_run; the poke is the one message this form
// handles itself.
class AutoChestLP : public WithUnit<AutoChest> {
 public:
  using WithUnit<AutoChest>::WithUnit;
  void msg_poke(int player) override;
};
class AutoContainerLP : public WithUnit<AutoContainer> {
 public:
  using WithUnit<AutoContainer>::WithUnit;
};

GameObject* makeContainer(Point3 pos, short yaw, char** tags);
GameObject* makeContainer(Point3 pos, short yaw, char* lump, char* model, char* texture, char* brokenModel,
                          char* brokenTexture, int radius, int height, int flags, char** tags);
GameObject* makeChest(Point3 pos, short yaw, char** tags, int kind);
GameObject* makeWeaponRack(Point3 pos, int yaw, char** tags);
GameObject* makeAutoChest(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoChestLP(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoContainer(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoContainerLP(char* name, Point3 pos, short yaw, char** tags);
