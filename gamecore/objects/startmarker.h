// Level markers that do their work when built: the players' start marker and
// the character-light settings. Afterwards they are inert, never run or drawn.
#pragma once

#include "gamecore/objects/gameobj.h"

// A place where the players appear; the marker that best matches how the
// players arrive fills the four start positions around itself.
class Player1 : public GameObject {
 public:
  Player1(Point3 pos, short yaw, char** tags);
  ~Player1() override;
  GameObject* clone() override;
};

// The level's ambient character colour, stored as twice its components in the position.
class charAmbient_Light : public GameObject {
 public:
  explicit charAmbient_Light(Point3 pos);
  ~charAmbient_Light() override;
  GameObject* clone() override;
};

// The level's directional character colour, stored as twice its components in the position.
class charDirectional_Light : public GameObject {
 public:
  explicit charDirectional_Light(Point3 pos);
  ~charDirectional_Light() override;
  GameObject* clone() override;
};

// The direction of the level's character light: the position itself.
class charDirectional_LightD : public GameObject {
 public:
  explicit charDirectional_LightD(Point3 pos);
  ~charDirectional_LightD() override;
  GameObject* clone() override;
};
