// Stand-in declarations of the level props, effects and vehicles that the
// object system uses before that subsystem is built (see README.md). The
// real subsystem replaces this header and props.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

// Spawns the one-shot hit effect number id (0 to 18) at pos.
void addEffect(int id, Point3 pos);
// The splash of a body falling into water at the surface point (recorded).
void fxWaterSplash(Point3 surface, float size);
// An explosion of fire-ball particles and trails.
void makeExplosion(Point3 pos, float size);

// A breakable container of the tag-driven Auto objects; a missile touching
// one knocks on it with msg_hurt(0.0, null, 0).
class AutoContainer : public GameObject {
 public:
  AutoContainer(char* name, Point3 pos, short yaw, char** tags);
  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
};

// A fire burning on the ground at a point: size, density and radius.
// Recorded when built ("StaticFire <density>").
class StaticFire : public GameObject {
 public:
  StaticFire(Point3 pos, float size, int density, float radius);
};
// A burst of flying fire, flame and smoke along a velocity; recorded.
void fxFlyingFire(Point3* from, Point3* velocity, float size, float, bool);

// A timed dynamic light: start colour (4), end colour (4), start and end
// radius, a value passed as 1.0 and the duration in seconds; it follows the
// object when one is given.
class LightEffect : public GameObject {
 public:
  LightEffect(Point3 position, float r0, float g0, float b0, float a0, float r1, float g1, float b1, float a1,
              float radius0, float radius1, float one, float seconds, GameObject* follow, int);
};

// One entry of the ball-lightning effect's state.
struct fxBallLightningState {
  int32_t words[2] = {};
  ListHead link;
  int32_t more[3] = {};
};
// The ball-lightning effect of shock arrows.
void fxRunBallLightning(fxBallLightningState* state, GameObject* source, GameObject* owner, Point3 pos, float,
                        int, int);

// A floating damage number over a target (recorded with its text, critical
// mark and style).
class FlyingText : public GameObject {
 public:
  FlyingText(Point3 at, char* text, int critical, int, int style, int, unsigned short* wideText);
};

// A poison cloud that attacks the creatures inside it for a number of frames
// (recorded with its values).
class poisonGasSpell : public GameObject {
 public:
  poisonGasSpell(Point3 at, int frames, int size, int, GameObject* owner, int damage);
};

// A vehicle; Kick throws its rider out (recorded).
// A level's weather of a kind (recorded as "Weather <kind>"); an object that
// is never saved and does nothing else.
class Weather : public GameObject {
 public:
  explicit Weather(int kind);
  int kind;
};
// The effect system's reset at a level change (recorded).
void fxClear();

class Vehicle : public GameObject {
 public:
  explicit Vehicle(Point3 pos);
  void Kick();
};

// ---- the entity factory's makers of props, effects and vehicles -----------------
// Each stands for building its class in place (recorded as "make <Class>" with its
// whole-number and name arguments); the stand-in builds no object and answers null.
GameObject* makeTrap(Point3 pos, short yaw, char** tags);
GameObject* makeCdEyeball(Point3 pos, short yaw, char** tags);
GameObject* makeRollDoor(Point3 pos, short yaw, char** tags);
GameObject* makeSavepoint(Point3 pos, short yaw, char** tags);
GameObject* makeTeleporter(Point3 pos, short yaw, char** tags);
GameObject* makeBlocker(Point3 pos, short yaw, char** tags);
GameObject* makeLavaTractor(Point3 pos, short yaw, char** tags);
GameObject* makeBoat(Point3 pos, short yaw, char** tags);
GameObject* makeSkulBoat(Point3 pos, short yaw, char** tags);
GameObject* makeContainer(Point3 pos, short yaw, char** tags);
GameObject* makeAntTrap(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoPropLP(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeEggSack(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeGothTrap(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateHole(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateGate(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateInto(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHateBridge(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeHackDoor(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoContainerLP(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoChestLP(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoChest(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeAutoProp(char* name, Point3 pos, short yaw, char** tags);
GameObject* makeTorch(Point3 pos, char** tags, int kind);
GameObject* makeCandle(Point3 pos, int kind);
GameObject* makeCandle2(Point3 pos);
GameObject* makeLantern(Point3 pos);
GameObject* makeLamp(Point3 pos);
GameObject* makeWaterSpout(Point3 pos, int yaw);
GameObject* makeMissileTrap(Point3 pos, int yaw, char** tags);
GameObject* makeShooter(Point3 pos, int kind, char** tags);
GameObject* makeChest(Point3 pos, short yaw, char** tags, int kind);
GameObject* makeIce(Point3 pos, short yaw, char* lump, char* model, char* texture, char* brokenModel, char* brokenTexture);
GameObject* makeDoorSwing(Point3 pos, char** tags);
GameObject* makeDoorSecret(Point3 pos, char** tags);
GameObject* makeSwitch(Point3 pos, char** tags);
GameObject* makeFloorSwitch(Point3 pos, char** tags);
GameObject* makePokeReflector(Point3 pos, char** tags);
GameObject* makeCounter(Point3 pos, char** tags);
GameObject* makeTimer(Point3 pos, char** tags);
GameObject* makeLever(Point3 pos, int yaw, char** tags);
GameObject* makeWeaponRack(Point3 pos, int yaw, char** tags);
GameObject* makeContainer(Point3 pos, short yaw, char* lump, char* model, char* texture, char* brokenModel, char* brokenTexture, int radius, int height, int flags, char** tags);

// Whether the tags ask for a light or particles: a "ParticleEmitter", "DynamicLight" or "Halo" tag
// whose whole-number value is not 0.
bool hasLightOrParticle(char** tags);

// ---- the status-effect particles and body effects of creatures ----------------------
struct _modelHeader;
struct AnimationState;
struct ParticleDef;
// The particle state of a creature's status effects (burning, shock, glow).
struct FxCreatureState {
  int32_t fire = 0, shock = 0, glow = 0;  // frames each effect has run
};
// Each is recorded with its level or phase; the effects draw nothing yet.
void fxRunCreatureFire(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                       float level, float scale, float offset, int cullRadius);
void fxRunCreatureShock(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                        float level, float scale, float offset, uint32_t colour);
void fxRunCreatureGlow(GameObject* o, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                       FxCreatureState* fx, int, float, int, const int16_t* first, const int16_t* second, int phase,
                       float scale, int offset);
void disintegrationEffect(GameObject* o, _modelHeader* model, AnimationState* anim, Point3 pos, short yaw,
                          float scale, float offset, int variant);
void fxCreatureToIce(_modelHeader* model, AnimationState* anim, Point3 pos, short yaw, FxCreatureState* fx,
                     float radius, float scale, float offset);
extern ParticleDef fxDust;  // the dust puff of a creature sliding back
// A flying piece of gore: a self-deleting pool object (recorded when made).
class GutChunk : public GameObject {
 public:
  GutChunk(Point3 pos, int size, int kind, float scale);
  // A part of a creature's body thrown off: the model's chunks in the mask,
  // named by lump, model and texture (recorded with the mask).
  GutChunk(Point3 pos, short yaw, _modelHeader* model, AnimationState* anim, const char* lump, const char* modelName,
           const char* textureName, uint64_t chunks, int size, int kind, float scale);
  void msg_run() override;
  void initStuff(int frames) { life = frames; }
  int life = 18;
  Point2 throwVelocity = {0, 0};  // horizontal velocity of a thrown chunk
  float verticalVelocity = 0.0f;  // its rigid body's upward speed
};
// The fire sparks a caster throws: a self-deleting pool object (recorded
// "Sparks <low> <high>" when made).
class Sparks : public GameObject {
 public:
  Sparks(Point3 pos, Point3 velocity, GameObject* caster, void* flightSound, void* hitSound, int low, int high,
         float a, float b);
  void msg_run() override;
  Point3 velocity;
  int life = 30;
};
// The life-tap orb a kill may release: a self-deleting pool object (recorded).
class OniBall : public GameObject {
 public:
  OniBall(Point3 pos, short yaw, GameObject* from, void* sound);
  void msg_run() override;
};
// The dust particles' start and end colours (recorded with the eight values).
void fxUpdateDust(int r1, int g1, int b1, int a1, int r2, int g2, int b2, int a2);
