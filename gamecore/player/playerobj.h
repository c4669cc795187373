// The Player object: while a level runs, each living, connected player is a
// Creature built from its record (player[n]) and driven by its pad. It is what
// monsters see, target and hurt; the record is what outlives it. Besides the
// player proper there is the cut-scene copy (not linked into the record) and
// the predicted copy of network play (Player::clone).
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/light.h"
#include "gamecore/player/player.h"

struct pad;

struct _modelHeader;
struct _texture;

// A light owned by one object: a copy starts unlinked and joins the grid
// only when the light it copies is in it.
struct PlayerLight : Light {
  PlayerLight() = default;
  PlayerLight(const PlayerLight& other);
};

class Player : public Creature {
 public:
  Player(Point3 pos, short yaw, int playerNumber, int cutScene);
  Player(const Player& other);
  ~Player() override;

  void msg_hurt(float damage, GameObject* attacker, int kinds) override;
  void msg_collision(GameObject* other) override;
  GameObject* clone() override;
  _modelHeader* getModel() override;
  int isEnemy(GameObject* other) override;
  void setActiveChunks() override;
  void stun(int frames) override;
  int getSkillRank(int skill) override;

  void dismount();
  // Whether p lies beyond the shared screen's upright planes (see gameBuildCollisionPlanes).
  bool outsideFrustum(Point3* p);

  // ---- the step of a logic frame, the states and the animation ----
  void msg_run() override;
  // The draw pass: the prompt, the ring, the glows, the body and its
  // attachments, the hands' glow and the busy icon.
  void msg_draw() override;
  void drawAttachments(_drawRecord* body, float detail);
  void maybeDrawMultiPlayerMarkers();
  // Scripts and cut scenes: 0 stands (the idle), 1 walks; others are ignored.
  void setState(int s) override;
  // One animation frame; answers the frame's event bits (1 walk and 4 run
  // footfalls) and leaves the root motion turned into the world.
  int playerAdvanceAnimation(float step);
  void playerPlayRandomIdle();
  int playerIsAnimPlaying(const char* name);
  // One locomotion step in a mode (0 free, 1 turning in place, 2 charge,
  // 3 still, 4 slow turn, 5 a given velocity, 6 networked turn); answers
  // the footstep bits of mode 0.
  int playerMove(int mode, pad* stickPad, Point3* velocity);
  int clipVelocityToFrustum(Point3* velocity, int* planes);
  void footFallSound();
  // The slot of the wield mode's block of the resource map, and an
  // animation of the player's own model lump by name (null when missing).
  AnimationHeader* wieldAnimation(int slot) const;
  AnimationHeader* ownAnimation(const char* name) const;

  // The frame's upkeep: regeneration, effect timers, quick toggles, item scan.
  void playerRegenerateHealth();
  void playerRegenerateEnergy();
  void playerProcessEffectTimers();
  void playerNewQuickToggle(pad* p);
  void playerItemScan(pad* p, int draw);
  void castNewStyle(spellStruct* slot);
  void runNewStyleSpells(pad* p);
  void playerEvadeHandler(pad* p);
  // The wielded weapons' effects (scale 1 in the game, another in the
  // inventory's preview).
  void playerDrawWeaponEffects(float scale = 1.0f);
  // The creature the next stroke aims at (linked as the target), or null.
  GameObject* playerFindTarget(float reach);
  // Strikes a target: the damage range of the weapon in hand, the knock-back
  // and extra flags, handed to the combat resolver. scale 0 is a stroke.
  void playerAttackEnemy(GameObject* target, int, float scale, int extraFlags);
  // The record's attack rating and damage range for a weapon (null: bare
  // hands); withExtras counts the weapon's elemental extras.
  void playerRecomputeDamage(item::description* weapon, int withExtras);
  // The next swing of a combo (one draw of the synchronised state).
  void playerFindRandomAttackAnim(int wieldMode);
  // The ground slam's particles between the player and a creature (200 draws).
  void doSlamEffect(Creature* target);
  // The strokes and shots (states 0 and 1) and the other action states.
  void runAttackState(pad* p, int castButton);
  void runActionState(pad* p);
  // Spends energy: false (and the cast ends) when there is too little.
  bool consumeEnergy(float cost);
  void playerNewQuickSpellToggle(pad* p);

  // The armour cache, block sparks and the per-frame damage handling.
  int preCacheArmor();
  void playerBlockSparks(int);
  void playerDamageHandler();
  // A potion drunk (message 10 of the inventory channel).
  void drinkPotion(int a, int b, int c, int d);
  // A raised player's protection, light, sound and gathering particles.
  void resurectEffect();

 private:
  void freeState(pad* p, int castButton);
  void freeStateSpell(pad* p, int castButton, bool* endFrame, bool* toEnd);
  void frameEnd(pad* p);
  void burnInWater();
  void strokeChooseTarget(int reach);
  void hurtReaction(int level, int rel);
  void runCast(pad* p);
  void castFeat(const spellStruct* s, Point3 hand);
  const char* wieldAnimName(int slot) const;

 public:
  void stopCastSound();
  void endHandGlow();

 private:
  void runStroke(pad* p, int castButton);
  void runShot(pad* p);
  void throwHeld(item::description* held, bool release);
  void shootArrow(item::description* bow);

 public:

  // ---- fields beyond Creature, in order ----
  uint8_t shotReleased = 0;
  int32_t stateFrame = 0;
  int32_t attackRequest = 0;
  int32_t spellRepeat = 0;
  int32_t blockRequest = 0;
  uint8_t comboStep = 0;
  int8_t attackAnim = 1;
  uint8_t isCutScenePlayer = 0;
  uint8_t idleOneShot = 0;
  uint8_t culled = 0;
  float moveAmount = 0.0f;
  float locomotionWeight = 0.0f;
  float attackDuration = 1.6f;
  int8_t abilityBonus[4] = {0, 0, 0, 0};
  int8_t dropPending = 0;
  uint8_t castStage = 0;
  uint8_t leapFlag = 0;
  uint8_t jumpActive = 0;
  uint8_t jumpLaunched = 0;
  uint8_t blockStarted = 0;
  uint8_t shotKind = 0;
  uint8_t stickLock = 0;
  uint8_t groundGrace = 0;
  spellStruct* spellArrow = nullptr;
  float attackRecovery = 0.0f;
  uint8_t lastContacts = 0;
  int32_t castSound = -1;
  int16_t recastDelay = 0;
  int16_t idleVoiceCounter = 0;
  int16_t idleVoiceDelay = 0;
  int16_t noControlCountdown = 0;
  ListHead sweepList;
  Point2 moveDelta = {0, 0};
  PlayerLight playerLight;
  PlayerLight spellLight;
  GameObject* vehicle = nullptr;
  _modelHeader* bodyModel = nullptr;
  _modelHeader* hairModel = nullptr;
  _modelHeader* beardModel = nullptr;
  _texture* bodyTexture = nullptr;
  _texture* beardTexture = nullptr;
  _texture* hairTexture = nullptr;
  ListHead spellLink;
  // Frames the player's energy stays locked; the HUD dims the energy bar
  // while it is positive.
  int16_t energyLock = 0;
  // The player state (0-16, 2 free) is the creature's state.
};
static_assert(creatureFitsPool<Player>(), "a player fits the large block");

// Resource maps by character type, the race prefixes and the lump of the
// player models.
extern GameObject::resourceMap* typeToResource[10];
extern const char* const racePrefix[10];
extern const char* selectLumpName;
extern uint8_t thereIsACutPlayer;
extern uint8_t netPrediction;
// The name in row r of character type t's map (for the tools that build the
// models and animations).
const char* playerResourceName(int type, int row);
constexpr int kPlayerMapRows = 112;
extern GameObject::resourceMap maleBarbResourceMap[kPlayerMapRows + 1], femBarbResourceMap[kPlayerMapRows + 1],
    maleWoodElfResourceMap[kPlayerMapRows + 1], femaleWoodElfResourceMap[kPlayerMapRows + 1],
    maleHighElfResourceMap[kPlayerMapRows + 1], femaleHighElfResourceMap[kPlayerMapRows + 1],
    maleOsraniResourceMap[kPlayerMapRows + 1], femaleOsraniResourceMap[kPlayerMapRows + 1],
    maleDarkElfResourceMap[kPlayerMapRows + 1], femaleDarkElfResourceMap[kPlayerMapRows + 1];

// Player flag bits.
enum : uint32_t {
  kPlayerBelowDeathHeight = 0x2,
  kPlayerBusy = 0x400000,
  kPlayerFastForward = 0x4000000,
};
