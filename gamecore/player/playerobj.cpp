// The Player object: its resource maps by race and sex, construction from
// the record, destruction, the prediction copy and the creature operations a
// player answers on its own.
#include "gamecore/player/playerobj.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <cmath>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"
#include "gamecore/player/playerframe.h"
#include "platform/log.h"
#include "gamecore/skills/registry.h"

// Fills a table of resource names for each character type during static initialisation, then
// makes, copies and retires the objects that stand for player records. The constructor and
// resetPlayerAnimations address those tables as 8 + 13 * wield mode + slot. The constructor takes
// looks and health from the record, registers the object in its slot and layers the locomotion
// animations; the destructor undoes the registration, except for prediction copies. selectLumpName
// is shared state that the constructor sets before the model and texture lookups read it.
const char* const racePrefix[10] = {"bm", "bf", "wem", "wef", "hem", "hef", "osm", "osf", "dem", "def"};
const char* selectLumpName = "select.lmp";
uint8_t thereIsACutPlayer = 0;
uint8_t netPrediction = 0;

// Each race and sex its own map, built alike at start-up.
GameObject::resourceMap maleBarbResourceMap[kPlayerMapRows + 1], femBarbResourceMap[kPlayerMapRows + 1],
    maleWoodElfResourceMap[kPlayerMapRows + 1], femaleWoodElfResourceMap[kPlayerMapRows + 1],
    maleHighElfResourceMap[kPlayerMapRows + 1], femaleHighElfResourceMap[kPlayerMapRows + 1],
    maleOsraniResourceMap[kPlayerMapRows + 1], femaleOsraniResourceMap[kPlayerMapRows + 1],
    maleDarkElfResourceMap[kPlayerMapRows + 1], femaleDarkElfResourceMap[kPlayerMapRows + 1];

namespace {

constexpr int kNameChars = 24;
char mapNames[10][kPlayerMapRows][kNameChars];
GameObject::resourceMap* const maps[10] = {
    maleBarbResourceMap,    femBarbResourceMap,       maleWoodElfResourceMap, femaleWoodElfResourceMap,
    maleHighElfResourceMap, femaleHighElfResourceMap, maleOsraniResourceMap,  femaleOsraniResourceMap,
    maleDarkElfResourceMap, femaleDarkElfResourceMap};

const char* const kBlockPrefix[8] = {"ohw", "dhs", "dha", "l", "b", "nw", "ohw", "dw"};
const char* const kSlotName[13] = {"idlea", "walk",        "jog",   "jog",      "slam",    "cast",   "atakseq1",
                                   "hitreaction", "block", "blockhit", "blockop", "blockgo", "evade"};

bool barbarian(int t) { return t == 0 || t == 1; }
bool woodElf(int t) { return t == 2 || t == 3; }
bool highElf(int t) { return t == 4 || t == 5; }
bool osrani(int t) { return t == 6 || t == 7; }
bool darkElf(int t) { return t == 8 || t == 9; }

// The wield modes a race has no animations for.
bool lacksBlock(int t, int b) {
  if (woodElf(t)) return b == 1 || b == 2 || b == 3;
  if (highElf(t)) return b == 1 || b == 3 || b == 4 || b == 7;
  if (osrani(t)) return b == 1 || b == 2 || b == 4 || b == 7;
  return false;
}

// Starts from the mode's prefix and the slot's name, then replaces certain pairs by race. The
// tests run in order, so a later one overrides an earlier name. For a dark elf, mode 7 slot 6
// gives dw_atakseq1.anm, while mode 4 slot 11 takes kDarkElfBow[3] and gives b_idlea.anm.
void slotName(int t, int b, int s, char* out) {
  if (lacksBlock(t, b)) {
    std::snprintf(out, kNameChars, "ohw_idlea.anm");
    return;
  }
  const char* prefix = kBlockPrefix[b];
  const char* name = kSlotName[s];
  // From slot 8 on, mode 5 borrows the ohw names, so slot 8 gives ohw_block.anm and not
  // nw_block.anm.
  if (b == 5 && s >= 8) prefix = "ohw";
  if (s == 4 && !barbarian(t)) name = "jog";
  if (s == 5 && (barbarian(t) || woodElf(t))) name = "jog";
  if (b == 4) {
    if (s == 4) name = "jog";
    if (s == 6) name = "attacka";
    if (s >= 8) {
      static const char* const kDarkElfBow[5] = {"hitreaction", "hitreaction", "hitreaction", "idlea", "hitreaction"};
      name = darkElf(t) ? kDarkElfBow[s - 8] : "idlea";
    }
  }
  if (b == 6 && s == 5) {
    if (highElf(t)) {
      std::snprintf(out, kNameChars, "nw_cast.anm");
      return;
    }
    name = darkElf(t) ? "cast" : "jog";
  }
  if (b == 6 && s == 6) {
    std::snprintf(out, kNameChars, "throw.anm");
    return;
  }
  std::snprintf(out, kNameChars, "%s_%s.anm", prefix, name);
}

void buildMaps() {
  for (int t = 0; t < 10; ++t) {
    std::snprintf(mapNames[t][0], kNameChars, "%s", playerModelLump[t]);
    std::snprintf(mapNames[t][1], kNameChars, "nw_death.anm");
    std::snprintf(mapNames[t][2], kNameChars, "%s",
                  barbarian(t) || highElf(t) || darkElf(t) ? "dha_death.anm" : "silent.vag");
    std::snprintf(mapNames[t][3], kNameChars, "silent.vag");
    for (int r = 4; r <= 7; ++r) std::snprintf(mapNames[t][r], kNameChars, "%s", t == 1 ? "nwwalk.anm" : "nw_walk.anm");
    // Eight modes of thirteen slots start at row 8, so the last lands on 8 + 13 * 7 + 12 = 111 and
    // fills the map exactly.
    for (int b = 0; b < 8; ++b)
      for (int s = 0; s < 13; ++s) slotName(t, b, s, mapNames[t][8 + 13 * b + s]);
    for (int r = 0; r < kPlayerMapRows; ++r) maps[t][r] = {mapNames[t][r], nullptr, 0};
    maps[t][kPlayerMapRows] = {nullptr, nullptr, 0};
  }
}

}  // namespace

GameObject::resourceMap* typeToResource[10] = {maps[0], maps[1], maps[2], maps[3], maps[4],
                                                maps[5], maps[6], maps[7], maps[8], maps[9]};

namespace {

// Its constructor runs during static initialisation and reads playerModelLump there, so those
// names must already be set by then.
struct MapBuilder {
  MapBuilder() { buildMaps(); }
} mapBuilder;

constexpr uint32_t kNoFightLevel = 0x10000000;
// The constructor lights the player when any one of these bits is set. kHalfLightLevel is among
// them, so that bit alone both enables the light and halves its colour.
constexpr uint32_t kPlayerLightLevels = 0x24800000;
constexpr uint32_t kHalfLightLevel = 0x800000;

const char* idleName(int wieldMode) {
  switch (wieldMode) {
    case 1: return "dhs_idled.anm";
    case 2: return "dha_idled.anm";
    case 3: return "l_idled.anm";
    case 4: return "b_idled.anm";
    case 7: return "dw_idled.anm";
    default: return "ohw_idled.anm";
  }
}

// The format must match what is passed: a nonzero letter sends prefix, number and letter, a number
// of zero or more sends prefix and number, and a negative one the prefix alone. For type 0, hair
// style 2 and colour 1 ask for bm_hair3a.vif and bm_hair3b.tex.
template <class T>
T* lookup(const char* fmt, const char* prefix, int number, int letter) {
  char name[32];
  if (letter)
    std::snprintf(name, sizeof name, fmt, prefix, number, letter);
  else if (number >= 0)
    std::snprintf(name, sizeof name, fmt, prefix, number);
  else
    std::snprintf(name, sizeof name, fmt, prefix);
  // The level change loads the head parts one by one, or the whole lump.
  return static_cast<T*>(lumpQueryResource(selectLumpName, name));
}

// The map of a character type; null while its model lump is not loaded, so
// that every animation row reads as missing.
GameObject::resourceMap* mapOf(int type) {
  const int t = type >= 0 && type < 10 ? type : 0;
  return lumpQuery(playerModelLump[t]) ? typeToResource[t] : nullptr;
}

AnimationHeader* findAnim(int type, const char* name) {
  const char* lump = playerModelLump[type >= 0 && type < 10 ? type : 0];
  return lumpQuery(lump) ? static_cast<AnimationHeader*>(lumpFindResource(lump, name)) : nullptr;
}

void setLight(Light& l) {
  for (int i = 0; i < 3; ++i) {
    l.colour[i] = 188;
    l.worldColour[i] = 188;
  }
  l.colour[3] = -64;
  l.worldColour[3] = static_cast<uint16_t>(-64);
  l.radius = l.worldRadius = 300.0f;
  l.falloff = l.worldFalloff = 1.0f / (300.0f * 300.0f);
  l.mode = 0;
  l.floor = 0;
}

}  // namespace


const char* playerResourceName(int type, int row) {
  return type >= 0 && type < 10 && row >= 0 && row < kPlayerMapRows ? mapNames[type][row] : nullptr;
}

PlayerLight::PlayerLight(const PlayerLight& other) : Light(other) {
  // The base copy brings over the other light's list pointers. They are cleared so the copy does
  // not pose as a member of that chain, and lightAdd then links it afresh. The test reads
  // other.link because this object's own is already null.
  next = nullptr;
  link = nullptr;
  if (other.link) lightAdd(this);
}

// A cut-scene copy reads the same record but is not registered, so the slot keeps the object it
// had. n indexes player[] unchecked, already in the base initialiser.
Player::Player(Point3 position, short y, int n, int cutScene)
    : Creature(position, y, mapOf(player[n].characterType), 13.0f, nullptr) {
  playerStruct& rec = player[n];
  setLight(playerLight);
  playerLight.position = position;
  lightAdd(&playerLight);
  spellLight.mode = spellLight.floor = 0;
  selectLumpName = nmPlayers >= 2 || coreForceSmallCharacters ? "select2.lmp" : "select.lmp";
  if (cutScene) thereIsACutPlayer = 1;
  isCutScenePlayer = static_cast<uint8_t>(cutScene);
  cullRadius = 48;
  castSound = -1;
  if (!(levelFlags & kPlayerLightLevels)) {
    lightDeactivate(&playerLight);
  } else {
    playerLight.radius = 252.0f;
    playerLight.falloff = 1.0f / (252.0f * 252.0f);
    if (levelFlags & kHalfLightLevel)
      for (int16_t& c : playerLight.colour) c = static_cast<int16_t>(c / 2);
  }
  const int type = rec.characterType >= 0 && rec.characterType < 10 ? rec.characterType : 0;
  const char* prefix = racePrefix[type];
  const int letter = 'a' + rec.hairColor;
  if (rec.hairStyle != -1) {
    hairModel = lookup<_modelHeader>("%s_hair%da.vif", prefix, rec.hairStyle + 1, 0);
    hairTexture = lookup<_texture>("%s_hair%d%c.tex", prefix, rec.hairStyle + 1, letter);
  }
  if (rec.beardStyle != -1) {
    beardModel = lookup<_modelHeader>("%s_beard%da.vif", prefix, rec.beardStyle + 1, 0);
    beardTexture = lookup<_texture>("%s_beard%d%c.tex", prefix, rec.beardStyle + 1, letter);
  }
  bodyModel = lookup<_modelHeader>("%s_bodyv1.vif", prefix, -1, 0);
  bodyTexture = lookup<_texture>("%s_bodyv%d.tex", prefix, rec.bodyVariant + 1, 0);
  flags |= kObjPlayer | kObjNeverSaved | kObjFriendly;
  playerNumber = n;
  if (!cutScene) {
    // Every level start and every boot makes its players anew, so the line
    // is for tracing a slot's comings and goings, not for every run.
    if (debugPlayerSlots) hostPrintf("player %d unnulled\n", n);
    // Registration has to precede resetPlayerAnimations below, which finds its player through
    // playerGetObject.
    playerSetObject(n, this);
    creaturePlayer[n] = this;
  }
  turnSpeed = 1.4f;
  radius = 12.0f;
  // Staggers the players: slots 0 to 3 get 3000, 5250, 7500 and 9750, all within an int16_t.
  idleVoiceDelay = static_cast<int16_t>(3000 + 2250 * n);
  state = 2;
  animInitState(&anim);
  resetPlayerAnimations(n);
  // The locomotion layers: the idle at full weight, walk, jog and run at none.
  const int w = rec.wieldMode >= 0 && rec.wieldMode < 8 ? rec.wieldMode : 5;
  const bool noFight = levelFlags & kNoFightLevel;
  // With the kNoFightLevel bit set, the base layer is row 4, a walk row, and the other layers come
  // from mode 0's block.
  AnimationHeader* idle = noFight ? animationRow(4)
                                  : findAnim(type, idleName(w));
  // Starts the layers over after resetPlayerAnimations, because the base layer here is an idled
  // clip, found by name, and not the idlea of the map.
  animInitState(&anim);
  animAdd(&anim, idle, 0x1205);
  const int block = noFight ? 0 : w;
  for (int s = 1; s <= 3; ++s) {
    animAdd(&anim, animationRow(8 + 13 * block + s), 0x1205);
    // The weight is cleared only if the top slot really holds the clip just added. Had the add
    // failed, count - 1 would still name the layer below, and the idle could lose its weight.
    if (anim.count > 0 && anim.slots[anim.count - 1].anim == animationRow(8 + 13 * block + s))
      anim.slots[anim.count - 1].inWeight = anim.slots[anim.count - 1].outWeight = 0.0f;
  }
  objectAddToRunList(this);
  // Footfalls: walk and run events of the wield modes 0-5.
  for (int b = 0; b <= 5; ++b) {
    // The markers go into the loaded animation itself, which everything playing it shares; the
    // next player made writes the same values again.
    if (auto* walk = animationRow(8 + 13 * b + 1)) {
      walk->markers[0] = {0.25f, 1, {}};
      walk->markers[1] = {0.75f, 1, {}};
    }
    if (auto* run = animationRow(8 + 13 * b + 3)) {
      run->markers[0] = {0.45f, 4, {}};
      run->markers[1] = {0.95f, 4, {}};
    }
  }
  if (world) pos.z = worldFindHeight(world, position, 12.0f);
  playerRecomputeAbilityModifiers();
  // The creature's hit points follow the record's.
  health = rec.health;
  maxHealth = rec.maxHealth;
  std::memset(rec.weaponEffect, 0, sizeof rec.weaponEffect);
  rec.busyCountdown = 0;
  enumerateAlivePlayers();
}

Player::Player(const Player& other) = default;

// Prediction copies carry the real player's number, so they leave the slot and the record alone
// and only destroy their own lists.
Player::~Player() {
  if (!netPrediction && !(flags & kObjPredictionCopy)) {
    if (isCutScenePlayer) {
      thereIsACutPlayer = 0;
    } else if (playerGetObject(playerNumber) == this) {
      // Only the object still registered clears the slot, so deleting an older one after its
      // replacement was set does not unregister the newer.
      playerSetObject(playerNumber, nullptr);
    }
    if (playerNumber >= 0 && playerNumber < 4) std::memset(player[playerNumber].objectWords, 0, 20);
  }
  listDestroy(&spellLink);
  listDestroy(&sweepList);
  enumerateAlivePlayers();
}

GameObject* Player::clone() { return objectCopyOf(*this); }
_modelHeader* Player::getModel() { return bodyModel; }
int Player::getSkillRank(int skill) { return playerGetSkillRank(playerNumber, skill); }
// A player's chunks follow its equipment, and players are never stunned.
void Player::setActiveChunks() {}
void Player::stun(int) {}

int Player::isEnemy(GameObject* other) {
  if (!other || !(other->flags & kObjCreature) || (other->flags & (kObjNeverTarget | kObjPlayer | kObjFriendly)))
    return 0;
  const Creature* c = static_cast<const Creature*>(other);
  if (c->charmTime != 0) return 0;
  return (c->creatureFlags & (kCreatureFriendly | kCreatureNotTarget)) ? 0 : 1;
}

void Player::msg_collision(GameObject* other) {
  if ((flags & kObjPredictionCopy) || state != 9) return;
  auto* charge = static_cast<SpellCharge*>(checkIfSpellIsRunning(typeid(SpellCharge)));
  if (!charge) return;
  // A null object, a non-creature, a friend or a creature 60 or more away in height still reaches
  // the charge, but as a null target.
  const bool hit = other && (other->flags & kObjCreature) && !(other->flags & (kObjNoBlock | kObjFriendly)) &&
                   std::fabs(other->pos.z - pos.z) < 60.0f;
  charge->hitSomething(hit ? other : nullptr);
}

bool Player::outsideFrustum(Point3* p) {
  // Refills the global plane arrays for p, so it must run before the tests below. A point exactly
  // on a plane counts as inside.
  gameBuildCollisionPlanes(p);
  for (int i = 0; i < 4; ++i)
    if (distanceToPlane(&gameFlatCollidePoints[i], &gameFlatCollideNormals[i], p) < 0.0f) return true;
  return false;
}

void Player::dismount() {
  state = 2;
  stateFrame = frameNm;
  if (anim.count > 0) {
    animComponent& top = anim.slots[anim.count - 1];
    top.outWeight = 1.0f;
    top.outRate = -0.1f;
  }
}

// Does nothing for an empty slot or a record without health, so a dead player's layers stay as
// they are. Wield mode 7 loads rows 99 to 102: the idle in row 99 keeps its weight, and the walk
// and both jogs start at zero.
void resetPlayerAnimations(int n) {
  Player* p = playerGetObject(n);
  if (!p || player[n].health <= 0.0f) return;
  const int w = player[n].wieldMode >= 0 && player[n].wieldMode < 8 ? player[n].wieldMode : 5;
  animInitState(&p->anim);
  for (int layer = 0; layer < 4; ++layer) {
    AnimationHeader* a = p->animationRow(8 + layer + 13 * w);
    animAdd(&p->anim, a, 0x1205);
    if (a && layer > 0) p->anim.slots[p->anim.count - 1].inWeight = p->anim.slots[p->anim.count - 1].outWeight = 0.0f;
  }
  animResetFramestates(&p->anim);
}
