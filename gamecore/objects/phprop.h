// A tumbling rigid body: a dropped item, a broken-off piece of scenery, a
// weapon knocked out of a hand, a chunk of ice or gore. It touches the
// ground at its model's collision points, bounces, slides and spins down,
// and at rest replaces itself by a static object (an item lying in the
// world, or a resting prop). In flight it can burn, splash into water and
// be picked up when it carries an item.
#pragma once

#include <cstdint>

#include "gamecore/graphics/model.h"
#include "gamecore/objects/body.h"
#include "gamecore/objects/prop.h"
#include "gamecore/player/item.h"

class PhProp : public Prop {
 public:
  PhProp(Point3 pos, const char* lump, const char* model, const char* texture, long chunkMask, int flags,
         item::description* item, float scale);
  PhProp(Point3 pos, _modelHeader* model, _texture* texture, long chunkMask, int flags, item::description* item,
         float scale);
  // Placed by the world matrix of a held model (callers pass a zero pos).
  PhProp(Point3 pos, Matrix34* m, const char* lump, const char* model, const char* texture, long chunkMask,
         int flags, item::description* item, float scale);
  // Flung from where a bone of a creature's body is.
  PhProp(Point3 pos, short yaw, _modelHeader* bodyModel, AnimationState* bodyAnim, const char* lump,
         const char* model, const char* texture, long chunkMask, int flags, item::description* item, float scale);
  ~PhProp() override;

  void msg_run() override;
  void msg_draw() override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;

  void initStuff(int flags);
  void setOnFire(int state);

  item::description item;
  _body body;
  float groundHeight = 0.0f;
  int32_t topChunk = -1;
  int32_t groundContact = 0;
  int32_t ignoreContacts = 0;  // ground contact points still to ignore
  int8_t hasItem = 0;
  int8_t inWater = 0;
  int8_t fireState = 0;        // 0 cold, 1 burning, 2 its fire left behind
  float impulseCoefficient = -0.4f;
  float scale = 1.0f;

  static HaloDef halo;

 private:
  void common(int flags, item::description* given, float s);
  void swish(int flags);
  void dropSound();
  void convert();
  // The drawing matrix of the body's pose.
  void poseMatrix();
};

static_assert(sizeof(PhProp) <= kBlockSize0, "a rigid body fits the smallest pool");
