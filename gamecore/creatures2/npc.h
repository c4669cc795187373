// The talking NPC: townsfolk, quest givers, the characters of cut scenes and
// the chosen heroes of the character selection. It never takes damage, idles
// or wanders near home, can drive a vehicle, shows a pulsing exclamation mark
// while a level-script function says it has news, and hands its trigger to
// the creature's dialogue script. Every NPC names its own lump and files.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"

class Vehicle;
struct _modelHeader;
struct _texture;

constexpr int kNpcFileChars = 32;  // lump, model and texture names, NUL included
constexpr int kNpcNameChars = 64;

class NPC : public Creature {
 public:
  // The level entity's form: everything from its tags.
  NPC(Point3 position, short yaw, char** tags);
  // The character selection's form: explicit files, a detail level and a
  // walking speed; starts inactive on the slow run list.
  NPC(Point3 position, short yaw, char* lump, char* modelFile, char* textureFile, char* animFile, int detail,
      float walkSpeed, char** tags);
  NPC(const NPC&) = default;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override {}
  void msg_trigger(int n) override;
  void msg_run() override;
  void msg_draw() override;
  int msg_load(void* record, int size) override;
  int msg_save(void* record) override;
  GameObject* clone() override;
  _modelHeader* getModel() override { return model; }
  void setState(int s) override;

  // The news marker, drawn beyond the draw distance (240, 300 in a cut
  // scene) while its "exclamation" function answers 1; whether it was.
  bool drawMarker();
  // Whether this frame draws the low-detail files ("low" before the model's
  // and texture's names): beyond the draw distance with a negative detail,
  // and always for "sellow" outside cut scenes.
  bool usesLowDetail() const;
  // Whether the NPC's name is `n`, ignoring case.
  bool named(const char* n) const;

  char lumpName[kNpcFileChars] = {};
  char modelName[kNpcFileChars] = {};
  char textureName[kNpcFileChars] = {};
  _modelHeader* model = nullptr;
  _texture* texture = nullptr;
  int16_t detail = 0;  // negative: the low-detail files beyond the draw distance
  char name[kNpcNameChars] = {};
  Vehicle* vehicle = nullptr;  // the vehicle it drives; set by the vehicle alone
  int32_t alternateIdle = 0;
  // The halo's flicker phase, drawn from the NPC's own random state.
  int32_t haloSeed = 0;

 private:
  void resolveFiles();
  void startIdle();
};

// The save record's length.
constexpr int kNpcRecordBytes = 24;

// Formats one string argument into a fixed field. A result that does not fit
// leaves the field empty and logs a line naming `what`: a name is never cut
// into another name. Returns whether it fitted.
bool npcFormatName(char* out, int capacity, const char* format, const char* value, const char* what);

GameObject* makeNPC(Point3 pos, short yaw, char** tags);
