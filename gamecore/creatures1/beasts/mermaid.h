// The mermaid: a harmless water creature that floats idle and swims about
// near its home; it never attacks, and a hit only makes it flinch.
#pragma once

#include "gamecore/creatures1/creature.h"

class Mermaid : public Creature {
 public:
  Mermaid(Point3 position, short yaw, char** tags);
  Mermaid(const Mermaid&) = default;

  void msg_run() override;
  void msg_draw() override;
  void setState(int s) override;
};

enum : int { kMermaidSwim = 10, kMermaidSwimIdle = 11 };
extern GameObject::resourceMap mermaidResourceMap[];

GameObject* makeMermaid(Point3 pos, short yaw, char** tags);
