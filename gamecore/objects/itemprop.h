// Items lying in the world and piles of gold. An ItemProp is a prop that
// carries an item, shows the item's model from the equipment lump with its
// halo, offers itself to the players' interaction scan and goes into a
// player's inventory when poked. Gold is a pile of coins worth an amount,
// collected by the first player that walks into it.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/objects/prop.h"
#include "gamecore/player/item.h"

class ItemProp : public Prop {
 public:
  // Dropped into the world: falls under prop motion (droppers pass flags 0).
  ItemProp(Point3 pos, item::description* item, int flags);
  // Left at rest by a rigid body, with its final matrix.
  ItemProp(Point3 pos, item::description* item, Matrix34* m);
  // Placed by a level: the tag "item" names it ("healingpotion" without one);
  // with "named=1" it is the key of a unique item.
  ItemProp(Point3 pos, short yaw, char** tags);
  ~ItemProp() override;

  void msg_draw() override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;

  item::description item;

  static HaloDef halo;

 private:
  void setItemFlags();
};

class Gold : public GameObject {
 public:
  // Dropped by code: falls with its animation.
  Gold(Point3 pos, int amount);
  // Placed by a level: the amount from the tag "gold", the difficulty and
  // the synchronised random state; landed from the start.
  Gold(Point3 pos, char** tags);
  ~Gold() override;

  void msg_run() override;
  void msg_draw() override;
  void msg_collision(GameObject* other) override;
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;

  int8_t landed = 0;
  int32_t birthFrame = 0;
  AnimationState anim;
  int32_t amount = 0;
  Point3 sparkles[5] = {};

  // Rows of the pile's resources in "fx.lmp".
  static constexpr int goldAnm = 1;    // "goldpile_fall.anm"
  static constexpr int goldModel = 2;  // "goldpile.vif"
  static constexpr int goldTex = 3;    // "goldpile.tex"
  static GameObject::resourceMap resources[];

 private:
  void placeSparkle(int i);
};

// The coin model's chunks shown for an amount: chunk n from an amount of n.
uint64_t goldChunkMask(int amount);

// The one rule for taking an item: the list and weight checks, the take or
// refusal sound, the level script's notification and the inventory. 1 taken.
int playerMaybeGetItem(int player, item::description* item);

// What an item offers the interaction scan: "<PickUp> <name>[ x <n>]"
// appended to text.
void itemPokeName(uint16_t* text, item::description* item);
// The halo of an item's model: a pulse (into halo) while it was pointed at
// in the last three frames or when it is a quest item, else its
// enchantment's.
void itemHalo(item::description* item, int32_t highlightFrame, HaloDef* halo);
// Gives a poked item to the player, or a quest item to every player that
// can take it; 1 when anyone took it (the caller then destroys itself).
int itemPoke(item::description* item, int player);

static_assert(sizeof(ItemProp) <= kBlockSize0, "an item prop fits the smallest pool");
static_assert(sizeof(Gold) <= kBlockSize0, "a gold pile fits the smallest pool");
