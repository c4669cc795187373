// Pieces the model and shadow packet builders share.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"

struct Packet;

// A "cnt" tag whose VIF half is (vifFirst, DIRECT) over one GIF tag of A+D
// writes.
struct AdWrites {
  static constexpr int kMax = 24;
  struct Write {
    int reg;
    uint64_t value;
  };
  Write writes[kMax];
  int count = 0;
  void add(int reg, uint64_t value);
  void emit(Packet* p, uint32_t vifFirst) const;
};

// Pads the packet to a quadword and sets the tag's count to what follows it.
void packetCloseTag(Packet* p, uint64_t* tag);
// SCISSOR over the interface rows (x 0 to 1023).
uint64_t modelInterfaceScissor();
// A bone's matrix, the identity without an animation state.
Matrix34 modelBoneMatrix(AnimationState* anim, int bone);
