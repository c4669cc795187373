// The level objects that connect the players to the level script.
//
// A Trigger is an invisible rectangle on the ground: it calls the script
// function named by its tag "t" when the first player steps in and "not" plus
// that name when the last one leaves. A TriggerParams placed inside a
// trigger's rectangle refines it (entry only or exit only, re-arming after a
// timeout, repeating until the script reports success, running its own action
// tags) and lets scripts switch the trigger off and on. A PushTrigger is an
// object the player pokes (a lever, a ladder, a locked passage): its "key"
// functions decide whether it may be used, and poking it runs its actions.
#pragma once

#include <cstdint>

#include "gamecore/objects/gameobj.h"

class TriggerParams;

class Trigger : public GameObject {
 public:
  // Flags exactly 0x3; the rectangle spans x .. x + w and y - h .. y (either
  // way round); on the medium run list.
  Trigger(Point3 position, char** tags);
  Trigger(const Trigger&) = default;
  ~Trigger() override;
  void msg_run() override;
  // Five bytes: the countdown (i32, little-endian) and the inside state.
  int msg_load(void* data, int size) override;
  int msg_save(void* buffer) override;
  GameObject* clone() override;
  // The object's x and y lie in the rectangle, edges included.
  virtual int objectInside(GameObject* o);
  int pointInside(Point3 p) const;

  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  char* scriptName = nullptr;  // the tag "t"
  uint8_t inside = 0;          // what the script last saw: 1 inside
  uint8_t searched = 0;        // the parameters object was looked for
  // 0 armed; above 0 runs before it is armed; negative switched off (and
  // only ever decreasing).
  int32_t countdown = 0;
  int32_t playerInside = -1;   // the player found inside at the last test
  TriggerParams* parameters = nullptr;
};

class TriggerParams : public GameObject {
 public:
  TriggerParams(Point3 position, char** tags);
  TriggerParams(const TriggerParams&) = default;
  ~TriggerParams() override;
  // Non-zero arms the trigger it belongs to, zero switches it off; nothing
  // while it belongs to none.
  void msg_trigger(int on) override;
  GameObject* clone() override;

  Trigger* trigger = nullptr;  // set by the trigger that finds it
};

class PushTrigger : public GameObject {
 public:
  PushTrigger(Point3 position, int yaw, char** tags);
  PushTrigger(const PushTrigger&) = default;
  ~PushTrigger() override;
  // 1 with the "message" text when every "key" function answers non-zero;
  // 0 with the "lockMessage" text at the first that answers 0.
  int msg_getPokeName(uint16_t* text, int player) override;
  // With an "action" tag: runs the actions ("off" with "offOnly"), and goes
  // when "once" is set.
  void msg_poke(int player) override;
  GameObject* clone() override;
};

static_assert(sizeof(Trigger) <= kBlockSize0, "a trigger fits the smallest pool");
