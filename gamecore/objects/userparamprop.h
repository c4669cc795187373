// A general-purpose level model configured by its tags: model, texture, an
// optional looping animation, the chunks shown, passability, and an optional
// poke that runs the level-script actions and removes the object.
#pragma once

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/objects/gameobj.h"

class UserParamProp : public GameObject {
 public:
  UserParamProp(Point3 pos, short yaw, char** tags);
  ~UserParamProp() override;
  void msg_run() override;
  void msg_draw() override;
  int msg_getPokeName(uint16_t* text, int player) override;
  void msg_poke(int player) override;
  GameObject* clone() override;

  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  AnimationState8 anim;
  int32_t activity = 0;
  int64_t chunkMask = 0;
  int32_t highlightFrame = 0;

  static HaloDef halo;
};
