/*
 * Drives the orc foot soldiers, from recruit to shaman, on top of FootSoldier and Creature. The
 * constructor settles m_type first, because the body chunks, shield, weapon and combat numbers are
 * chosen from it. On an active frame msg_run advances the animation, refreshes the enemy and lets
 * the current state decide on the next, while setState supplies the animations, timers and
 * destinations. Blows and shots are timed by events attached to animation rows, which msg_run
 * hands to runAttack. Squads hang on one shared commander list: leaders are added to it, recruits
 * and soldiers join when idle, and dieNow takes the dead orc off.
 */
#include "gamecore/creatures2/orc.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/gore.h"
#include "gamecore/skills/registry.h"
#include "gamecore/skills/shadowknight/poisonrain.h"

// Rows are addressed by number, counting the lump in front of this macro as row 0: odeath1 is 3,
// ohitreact1 is 11, orun1 is 15, oattack1 is 19, o1idlea is 30 and owalk1 is 41. Inserting a row
// shifts those after it and breaks kGaits, kCutDeath and the event setup in the constructor. Both
// looks share the macro, so a number means the same animation in either table.
#define ORC_BODY_ROWS(model, texture)                                                                                 \
  {model}, {texture}, {"odeath1.anm"}, {"odeath2.anm"}, {"odeath3.anm"}, {"odeath4.anm"}, {"odeath5.anm"},           \
      {"odeath6.anm"}, {"faceplant1.anm"}, {"faceplant2.anm"}, {"ohitreact1.anm"}, {"ohitreact2.anm"},                 \
      {"ohitreact3.anm"}, {"ohitreact4.anm"}, {"orun1.anm"}, {"orun2.anm"}, {"orun3.anm"}, {"orun4.anm"},             \
      {"oattack1.anm"}, {"oattack2.anm"}, {"oattack3.anm"}, {"oattack4.anm"}, {"o6attack.anm"}, {"oattackseq1.anm"},   \
      {"oattackseq2.anm"}, {"oattackseq3.anm"}, {"attack_xy.anm"}, {"oblock.anm"}, {"oroar.anm"}, {"o1idlea.anm"},     \
      {"o1idleb.anm"}, {"o2idlea.anm"}, {"o2idleb.anm"}, {"o3idlea.anm"}, {"o3idleb.anm"}, {"o5idlea.anm"},           \
      {"o5idleb.anm"}, {"o4idlea.anm"}, {"o4idleb.anm"}, {"o6idlea.anm"}, {"owalk1.anm"}, {"owalk2.anm"},             \
      {"owalk3.anm"}, {"owalk4.anm"}, {"spel_poisonrain.anm"}, {nullptr}

GameObject::resourceMap orc1ResourceMap[] = {{"orc.lmp"}, ORC_BODY_ROWS("orc_low.vif", "orc_low.tex")};
GameObject::resourceMap orc2ResourceMap[] = {{"orc_vari.lmp"}, ORC_BODY_ROWS("orc2.vif", "orc2.tex")};

// The same 17 pieces in the same order serve for models and then for textures, so a texture lies
// 17 rows after its model: oaxe1 is row 1 and its texture row 18. A weapon or shield field holds
// the model row, and 0 stands for none.
#define ORC_GEAR_ROWS(ext)                                                                                           \
  {"oaxe1" ext}, {"obow1" ext}, {"ocleever" ext}, {"ohook" ext}, {"omace" ext}, {"oquiver" ext}, {"oscimitar" ext},  \
      {"oshield1" ext}, {"oshield2" ext}, {"oshield3" ext}, {"oshield4" ext}, {"oshield5" ext}, {"ospear" ext},       \
      {"osword1" ext}, {"osword2" ext}, {"osword3" ext}, {"oarrow" ext}

GameObject::resourceMap orc1WeaponResourceMap[] = {{"orc_weap.lmp"}, ORC_GEAR_ROWS(".vif"), ORC_GEAR_ROWS(".tex"),
                                                   {nullptr}};
GameObject::resourceMap orc2WeaponResourceMap[] = {{"orc_wep2.lmp"}, ORC_GEAR_ROWS(".vif"), ORC_GEAR_ROWS(".tex"),
                                                   {nullptr}};

// Limits for the four gear words of a save record. Weapon runs over the 17 gear rows or none;
// shield allows only none or rows 8 to 12, which are oshield1 to oshield5.
const SaveWordRule kOrcSaveRules[4] = {{"type", 0, 5, 0},
                                       {"weapon", 0, 17, 0},
                                       {"shield", 0, 12, saveValues(0, 8, 9, 10, 11, 12)},
                                       {"enchantment", 0, 4, 0}};

CommanderRegistry<20, FollowerSquads> Orc::m_commanderList;

namespace {
// orcleader1 stands before orcleader, its own prefix, so a search by prefix in table order meets
// the longer name first. The orc2 names are arranged the same way.
const ClassPrefix kOrcVariants[] = {
    {"orcrecruit", FootSoldier::kRecruit},   {"orcsoldier", FootSoldier::kSoldier},
    {"orcleader1", FootSoldier::kBigLeader}, {"orcleader", FootSoldier::kLeader},
    {"orcarcher", FootSoldier::kArcher},     {"orcshaman", FootSoldier::kShaman},
    {"orc2recruit", FootSoldier::kRecruit},  {"orc2soldier", FootSoldier::kSoldier},
    {"orc2leader1", FootSoldier::kBigLeader}, {"orc2leader", FootSoldier::kLeader},
    {"orc2archer", FootSoldier::kArcher},    {"orc2shaman", FootSoldier::kShaman},
};

// A dead orc's body stays in view from farther off.
const CreatureClassRegistration kOrcBody(typeid(Orc), kRoleOrcBody);

// Gaits: speed and the first of two rows (picked by random & 1).
enum Gait { kWalk, kSlowWalk, kRun, kFastWalk };
struct GaitRow {
  float speed;
  int row;
};
// Indexed by Gait, so the order must follow the enum. kRun plays orun3 or orun4 at 170, while
// kFastWalk plays orun1 or orun2 at 130.
constexpr GaitRow kGaits[] = {{90.0f, 41}, {80.0f, 43}, {170.0f, 17}, {130.0f, 15}};

// The largest angle a short can hold, passed as the limit where the orc's facing should not
// matter.
constexpr short kAllRound = 32767;
}  // namespace

Orc::Orc(Point3 position, short y, char** tagList, char* name, char look)
    : FootSoldier(position, y, look ? orc2ResourceMap : orc1ResourceMap,
                  look ? orc2WeaponResourceMap : orc1WeaponResourceMap, kOrcGearTextures, tagList) {
  m_look = look ? 1 : 0;
  cullRadius = 40;
  speed = 80.0f;
  turnSpeed = 1.2f;
  radius = 18.0f;
  creatureFlags |= kCreatureBleeds | kCreatureStaggers;
  state = 0;
  m_nextCast = 0;
  // The fallback variant for soldierVariantOf. A roll of 3, the big leader, is turned into 0, so
  // chance does not make big leaders and a recruit comes up on two rolls of six.
  int random = eRand() % 6;
  m_type = soldierVariantOf(name, kOrcVariants, random == 3 ? 0 : random);
  chunksAndExtras();
  setWeapon();
  initType(false);
  setActiveChunks();
  animInitState(&anim);
  // Picks row 31, 33 or 35, the b forms of the first three idle animations.
  if (AnimationHeader* idle = animationRow(31 + 2 * (eRand() % 3))) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  // The arguments after the row are pairs of an event bit and its moment. For a melee orc bits 1
  // and 2 both strike, but bit 1 may also break off the attack, which is why the combo rows 24 to
  // 26 put it last: row 24 has bit 2 at 0.3 and bit 1 at 0.6. In the archer's row 22, bit 1 looses
  // the arrow and bit 2 shows the next one.
  for (int row : {19, 20, 21, 23}) setAnimEventFlags(row, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(22, 1, 1.0f, 2, 2.0f, 0, 0, 0, 0);
  setAnimEventFlags(24, 2, 0.3f, 1, 0.6f, 0, 0, 0, 0);
  for (int row : {25, 26}) setAnimEventFlags(row, 2, 0.2f, 2, 0.5f, 1, 1.0f, 0, 0);
  setAnimEventFlags(3, 1, 3.0f, 2, 1.5f, 0, 0, 0, 0);
  for (int row : {4, 5, 7, 8}) setAnimEventFlags(row, 1, 1.0f, 2, 1.5f, 0, 0, 0, 0);
  setAnimEventFlags(6, 1, 0.4f, 2, 1.5f, 0, 0, 0, 0);
  finishConstruction();
  if (leader()) addCommander();
}

Orc::~Orc() { listDestroy(&m_commander); }

// Several choices read bits of the same random number r, so they are not independent of one
// another. The result is only stored in chunkSelection; it takes effect with the setActiveChunks
// call that the constructor makes later.
void Orc::chunksAndExtras() {
  const int r = eRand();
  int bits = 0;
  switch (m_type) {
    case kRecruit:
    case kArcher:
      // With even random bits, 1, 2 and 0x100 each come up a quarter of the time, and 0x200 and
      // 0x400 an eighth each.
      if (r & 1) bits = (r & 2) ? 1 : 2;
      else bits = (r & 2) ? 0x100 : (r & 4) ? 0x200 : 0x400;
      if (m_type == kArcher) {
        if (soldierChance(this, 0.1f)) m_enchant = 1 + eRand() % 3;
        m_arrowShown = 1;
      } else if ((r & 0x32) && (eRand() & 1) == 0) {
        m_shield = kOrcShield1;
      }
      break;
    case kSoldier:
      // dieNow reads 0x400000 and 0x800000 as armour over the limbs. A soldier has the first for
      // certain and the second half of the time; the leaders' 0xE04000 contains both.
      bits = 0x400000;
      if (r & 1) bits |= 0x800000;
      if (r & 2) bits |= 0x200000;
      bits |= 0x2000;
      bits |= (r & 4) ? 0x10 : (r & 8) ? 0x8 : 0x4;
      bits |= 1 << (15 + (eRand() & 3));
      if (soldierChance(this, 0.1f)) m_enchant = 1 + (eRand() & 1);
      // The mask 0x16C has five bits, so about 31 soldiers in 32 carry a shield, the second or
      // third kind.
      if (r & 0x16C) m_shield = kOrcShield1 + 1 + (eRand() & 1);
      break;
    case kLeader:
    case kBigLeader:
      bits = 1 << (5 + (eRand() & 1));
      // The extra 0x1000 goes with 0x20 only, not with the alternative 0x40.
      if (bits == 0x20 && (r & 1)) bits |= 0x1000;
      bits |= 0xE04000;
      bits |= 1 << (19 + (eRand() & 1));
      m_shield = kOrcShield1 + 3 + (eRand() & 1);
      if (soldierChance(this, 0.1f)) m_enchant = 1 + (eRand() & 3);
      break;
    case kShaman:
      bits = 0x20000000;
      break;
    default:
      break;
  }
  chunkSelection = bits;
}

// Called at construction and again on revival, because the old weapon was dropped at death.
void Orc::setWeapon() {
  const int r = eRand();
  switch (m_type) {
    case kRecruit:
      // The tests run in order: half of the recruits get the axe, seven eighths of the rest the
      // hook, and one in sixteen overall the cleaver.
      m_weapon = (r & 8) ? kOrcAxe : (r & 0x16) ? kOrcHook : kOrcCleaver;
      break;
    case kArcher:
      m_weapon = kOrcBow;
      m_arrowShown = 1;
      break;
    case kSoldier:
      // Seven soldiers in eight get the mace. Once that test has failed, bits 2 and 0x10 are
      // clear, so only 0x20 still decides between scimitar and sword, one sixteenth each.
      m_weapon = (r & 0x16) ? kOrcMace : (r & 0x32) ? kOrcScimitar : kOrcSword1;
      break;
    case kLeader:
    case kBigLeader:
      m_weapon = kOrcSword1 + eRand() % 3;
      break;
    default:
      m_weapon = 0;
      break;
  }
}

// Material bits: 33 flesh, 34 cloth, 35 leather.
void Orc::initType(bool loading) {
  // Rows follow the variant values held in m_type. The type limit of 0 to 5 in kOrcSaveRules
  // matches these six rows, so a new variant needs a row here and a wider limit there.
  static const VariantNumbers kRows[6] = {
      {1.1f, 0.8f, 1.1f, 0.8f, 0.8f, kCreatureSoundFlesh, 0, 0, 0, 0, 0},     // recruit
      {2.0f, 2.0f, 1.3f, 2.0f, 2.0f, kCreatureSoundLeather, 0, 0, 0, 0, 0},     // soldier
      {1.8f, 1.2f, 1.3f, 1.2f, 1.2f, kCreatureSoundLeather, 0, 0, 0, 0, 0},     // leader
      {2.6f, 1.2f, 1.3f, 1.2f, 1.4f, kCreatureSoundLeather, 22, 1.3f, 0, 0, 0}, // big leader
      {1.1f, 0.8f, 1.1f, 0.8f, 0.8f, kCreatureSoundFlesh, 0, 0, 0, 0, 0},     // archer
      {1.3f, 1.0f, 1.3f, 1.0f, 1.0f, kCreatureSoundCloth, 0, 0, 6, 0, 0},     // shaman
  };
  applyVariant(kRows, kCreatureSoundFlesh | kCreatureSoundCloth | kCreatureSoundLeather, loading);
}

// ---- drops ------------------------------------------------------------------------------------

namespace {
// The chunks a severed head takes with it, by the helmet and hair the body
// shows.
long headChunks(int bits) {
  // Starts from the bare head; a matching piece then toggles chunks out of the mask and adds its
  // own. For bits of 0x10, 0x20406 loses 6 and gains 0x3000000, giving 0x3020400. This relies on
  // at most one piece with a toggle being present, as chunksAndExtras arranges: a second would
  // toggle the same chunks back in. The largest values need a 64-bit long.
  long mask = (bits & 1) ? 0x60406 : 0x20406;
  struct Piece {
    int bit;
    long toggle;
    long add;
  };
  static const Piece pieces[] = {{2, 2, 0x80000},          {4, 6, 0x300000},        {8, 6, 0xC00000},
                                 {0x10, 6, 0x3000000},     {0x20, 6, 0xC000000},    {0x40, 6, 0x30000000},
                                 {0x100, 0, 0x80000000L},  {0x200, 0, 0x100000000L}, {0x400, 0, 0x200000000L},
                                 {0x800, 0, 0x400000000L}};
  for (const Piece& p : pieces)
    if (bits & p.bit) mask = (mask ^ p.toggle) + p.add;
  return mask;
}
}  // namespace

// Parts 1 to 5 are severed from the body, with 1 the head; 6 is the weapon and 7 the shield. Other
// numbers drop nothing and merely refresh the active chunks.
void Orc::dropItem(int part) {
  struct Part {
    int bit, point;
    long chunks;
  };
  static const Part parts[6] = {{0, 0, 0},          {0x10000000, 8, 0}, {0x8000000, 6, 0x800},
                                {0x4000000, 7, 0x10}, {0x2000000, 4, 0x1000}, {0x1000000, 5, 0x200}};
  if (part >= 1 && part <= 5) {
    const Part& p = parts[part];
    const long chunks = part == 1 ? headChunks(chunkSelection) : p.chunks;
    // The bit records the loss in chunkSelection, and setActiveChunks at the end applies it to the
    // body.
    chunkSelection |= p.bit;
    _modelHeader* body = getModel();
    Point3 at = pos, dir{};
    // Without a model the piece starts at the orc's own position. The lookup takes the yaw less
    // 16384, a quarter of the range of a 16-bit angle, while the chunk itself gets the plain yaw.
    if (body) modelGetCharAttachmentPos(body, pos, static_cast<short>(yaw - 16384), &anim, p.point, &at, &dir, 1.0f);
    GutChunk* g = creatureNew<GutChunk>(at, static_cast<short>(yaw), body, &anim, resMap[0].name, resMap[1].name,
                                        resMap[2].name, chunks, 7, 0, 1.0f);
    kindRaiseChunk(g, 2.0f);
  } else if (part == 6) {
    // The attachment points here must agree with msg_draw, so that gear falls from where it was
    // held: 1 for the bow, 0 for other weapons, 3 for the shield.
    const bool bow = m_weapon == kOrcBow;
    dropGear(&m_weapon, bow ? 1 : 0, bow ? 0x2101 : 0x4101);
  } else if (part == 7) {
    dropGear(&m_shield, 3, 0x4001);
  }
  setActiveChunks();
}

// ---- squads -------------------------------------------------------------------------------------

void Orc::addCommander() { m_commanderList.add(this); }
void Orc::deleteCommander() { m_commanderList.remove(this); }
Orc* Orc::findCommander() { return m_commanderList.find(this); }
int Orc::joinCommander() { return m_commanderList.join(this) ? 1 : 0; }
void Orc::leaveCommander() { m_commanderList.leave(this); }
int Orc::commanderValid() const { return m_commanderList.valid(this) ? 1 : 0; }

// ---- messages -----------------------------------------------------------------------------------

void Orc::msg_hurt(float damage, GameObject* attacker, int kinds) { Creature::msg_hurt(damage, attacker, kinds); }

void Orc::msg_draw() {
  // The bow in the left hand, other weapons in the right, the shield on the
  // forearm; an archer's quiver on its back and its arrow on the bow.
  const bool archer = m_type == kArcher;
  // Pairs a gear row with an attachment point, where row 0 means there is nothing to draw. The
  // arrow vanishes when runAttack looses it and returns with the next event 2.
  drawGear({{m_weapon, m_weapon == kOrcBow ? 1 : 0},
            {m_shield, 3},
            {archer ? kOrcQuiver : 0, 2},
            {archer && m_arrowShown == 1 ? kOrcArrow : 0, 1}});
}

int Orc::msg_save(void* record) { return saveGear(record, Creature::msg_save(record)); }

int Orc::msg_load(void* record, int size) {
  // The creature's part of the record comes first and is n bytes long; the four gear words follow
  // it, which is the 16 added to the result.
  const int n = Creature::msg_load(record, size);
  if (n < 0 || loadGear(record, size, n, kOrcSaveRules, "Orc") < 0) return -1;
  // The record may have changed m_type, so the numbers that depend on it are worked out again.
  initType(true);
  if (state == kStateDead) m_arrowShown = 0;
  return n + 16;
}

void Orc::msg_alert(int kind, float, Point3 where, GameObject* source) {
  // Only a call of kind 0 from another Orc counts, and only an orc that is idle or wandering
  // answers, so one already fighting is not drawn away.
  if (kind != 0 || !source || typeid(*source) != typeid(Orc)) return;
  if (state != kStateIdle && state != kStateWander) return;
  setState(kOrcAnswerAlert);
  destination = where;
}

GameObject* Orc::clone() {
  Orc* copy = soldierCopy(*this);
  // Gives the copy a link of its own to the same commander, so that it belongs to the squad in its
  // own right.
  if (copy && !m_commander.empty()) kindLink(&copy->m_commander, kindLinked(m_commander));
  return copy;
}

int Orc::initMiniboss() { return numberMiniboss(18); }
const char* Orc::getMinibossName() { return minibossKey("MBOrc%d"); }

// ---- states -------------------------------------------------------------------------------------

void Orc::walkAs(int gait) {
  speed = kGaits[gait].speed;
  blendToRow(kGaits[gait].row + (eRand() & 1), 0.3f, 3);
}

void Orc::setState(int s) {
  if (setStateProcessing(&s)) return;
  // A state change that gets past setStateProcessing lowers the shield; runAttack raises it again
  // once a swing has ended.
  creatureFlags &= ~kCreatureFrontalBlock;
  // Idle rows are the b forms 31, 33 and 35; ready rows are the a forms 30, 32 and 34.
  const auto idleRow = [&] { return 31 + 2 * (eRand() % 3); };
  const auto readyRow = [&] { return 30 + 2 * (eRand() % 3); };
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 100 + eRand() % 50;
      blendToRow(m_type == kArcher ? kOrcArcherWait : idleRow(), 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(300);
      walkAs(leaderLike() ? kWalk : kSlowWalk);
      animGlobalSync(&anim);
      break;
    case kOrcAnswerAlert:
      resetRouting();
      walkAs(leaderLike() ? kWalk : kRun);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      walkAs(leaderLike() ? kWalk : m_type == kRecruit ? kRun : kSlowWalk);
      animGlobalSync(&anim);
      break;
    case kOrcRush:
      walkAs(leaderLike() ? kFastWalk : kRun);
      // The rush timer, 33 to 132 ticks ahead, starts only when coming from pursuit, so asking for
      // a rush again during a rush does not prolong it.
      if (state == kStatePursue) stateTimer = clock + 33 + eRand() % 100;
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      blendToRow(m_type == kArcher   ? kOrcArcherIdle
                 : m_type == kShaman ? kOrcShamanIdle
                 : m_shield          ? kOrcBlock
                                     : readyRow(),
                 0.1f, 3);
      break;
    // A looping stance goes in first and the attack is played once over it with flag 8. That flag
    // in anim.flags then tells runAttack, and the hit case below, whether the swing is still
    // playing.
    case kOrcAttack: {
      if (m_type == kArcher) {
        blendToRow(kOrcArcherIdle, 0.1f, 3);
        oneShotRow(kOrcAttack1 + 3, 0.1f, 0.1f, 8);
      } else if (m_type == kShaman) {
        blendToRow(kOrcShamanIdle, 0.1f, 3);
        oneShotRow(kOrcShamanCast, 0.1f, 0.1f, 8);
      } else {
        blendToRow(m_shield ? kOrcBlock : readyRow(), 0.1f, 3);
        int row;
        // Axe, cleaver and mace are limited to the first two attacks. With other weapons a soldier
        // uses a combo one time in three and a leader every second time on average.
        if (m_weapon == kOrcAxe || m_weapon == kOrcCleaver || m_weapon == kOrcMace) row = kOrcAttack1 + (eRand() & 1);
        else if (m_type == kSoldier) row = eRand() % 3 == 0 ? kOrcCombo1 + eRand() % 3 : kOrcAttack1 + eRand() % 3;
        else if (leader()) row = (eRand() & 1) == 0 ? kOrcCombo1 + eRand() % 3 : kOrcAttack1 + eRand() % 3;
        else row = kOrcAttack1 + eRand() % 3;
        oneShotRow(row, 0.1f, 0.1f, 8);
      }
      // A bare count of 8 to 15 for attackCountdown, unlike the other states here that set
      // stateTimer to a moment on the clock.
      stateTimer = 8 + (eRand() & 7);
      break;
    }
    case kStateHit:
      // A hit does not cut short a stun or a swing still playing. Once the swing is over, an
      // attacking orc can flinch even though its state is still kOrcAttack.
      if (state == kStateStunned || (state == kOrcAttack && (anim.flags & 8))) return;
      oneShotRow(kOrcHit1 + (eRand() & 3), 0.1f, 0.1f, 0x10);
      break;
    case kStateStunned:
      blendToRow(m_type == kArcher ? kOrcArcherWait : idleRow(), 0.3f, 3);
      break;
    case kStateDead:
      // Set before dieNow, so that whatever it calls finds the orc dead; the return skips the
      // assignment at the end of the method.
      state = kStateDead;
      dieNow();
      return;
    case kOrcHoldBack:
      blendToRow(idleRow(), 0.1f, 3);
      stateTimer = clock + 200 + eRand() % 200;
      break;
    case kOrcRetreat: {
      resetRouting();
      if (GameObject* e = enemyObject()) {
        // Runs to a point 150 units behind the commander as seen from the enemy: with the enemy at
        // 0,0 and the commander at 300,0 the goal is 450,0. Without a commander, zero in x and y
        // tells msg_run to flee instead.
        if (Orc* c = findCommander()) {
          Point3 away = kindNormalise({c->pos.x - e->pos.x, c->pos.y - e->pos.y, 0.0f});
          destination = {c->pos.x + 150.0f * away.x, c->pos.y + 150.0f * away.y, c->pos.z};
        } else {
          destination.x = destination.y = 0.0f;
        }
      }
      walkAs(m_type == kShaman ? kFastWalk : kRun);
      stateTimer = clock + 50;
      animGlobalSync(&anim);
      break;
    }
    case kOrcRevived:
      // A revived orc gets a new weapon and fresh numbers, but the shield is not handed out again,
      // since chunksAndExtras does not run.
      soldierRevive(this);
      setWeapon();
      initType(false);
      // Assigned directly first, so that the setState call that follows starts from idle and not
      // from dead.
      state = kStateIdle;
      setState(kStateIdle);
      return;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Orc::dieNow() {
  if (leader()) deleteCommander();
  else leaveCommander();
  cullRadius = 70;
  dropItem(6);
  dropItem(7);
  int cut = 0;
  // Severing needs blood level 2 or a network game, a low byte of hurtKinds equal to exactly 8,
  // and then a one in four chance. Kinds of 0x108 would pass, 9 would not.
  if ((g_BloodLevel >= 2 || netNetworkMode) && (hurtKinds & 0xFF) == 8 && eRand() % 100 < 25) {
    const int p = 1 + eRand() % 5;
    // Soldiers have 0x400000, so parts 4 and 5 stay on; leaders have both bits and can lose only
    // the head. When the rolled part is armoured nothing is cut, as there is no second roll.
    const bool armoured = ((p == 4 || p == 5) && (chunkSelection & 0x400000)) ||
                          ((p == 2 || p == 3) && (chunkSelection & 0x800000));
    if (!armoured) {
      dropItem(p);
      cut = p;
    }
  }
  // Indexed by the severed part, so that the fall suits the loss: the head uses row 6. Leaders use
  // kOrcDeath1 even when the head is cut, and an uncut orc of another kind takes one of rows 4 to
  // 8.
  static const int kCutDeath[6] = {0, 6, 4, 5, 7, 8};
  const int row = leader() ? kOrcDeath1 : cut ? kCutDeath[cut] : 4 + eRand() % 5;
  blendToRow(row, 0.3f, 6);
  // An orc that was placed dead leaves no treasure or arrows.
  if (!(creatureFlags & kCreatureSpawnedDead)) {
    dropTreasure(pos, yaw, 36, 2, 2.8f, 0.6f, 2.4f, 0.25f, nullptr);
    if (m_type == kArcher && eRand() < 8000) item::dropItem(pos, "arrows");
  }
  if (!(flags & kObjNoGridDraw)) flags &= ~kObjPassable;
  death();
}

// Acts on this frame's animation events. With no enemy left the events are ignored, but the
// countdown still runs, so the orc does not get stuck in the attack state.
void Orc::runAttack(int events) {
  GameObject* e = enemyObject();
  if (e) {
    if (ranged()) {
      const Point3 aim = aimPoint();
      if (events & 1) {
        if (m_type == kArcher) {
          m_arrowShown = 0;
          const short shot = soldierSpreadYaw(this, kindAimWithin(this, aim, 1000));
          looseArrow({pos.x, pos.y, pos.z + 48.0f}, shot);
        } else if (auto* fallen = static_cast<Creature*>(ISeeDeadPeople(300.0f))) {
          // A shaman that finds a body within 300 raises it in place of casting the poison rain.
          soldierRaise(this, fallen, kOrcRevived);
        } else {
          static const int16_t kHalo[4] = {0, 255, 0, 50};
          static const int16_t kAmbient[4] = {0, 255, 0, 100};
          std::memcpy(glowColour, kHalo, sizeof kHalo);
          std::memcpy(flashColour, kAmbient, sizeof kAmbient);
          creatureNew<PoisonRain>(static_cast<int>(worldDifficulty), this, aim, &skillPoisonRain,
                                  animationRow(kOrcPoisonRain));
        }
      }
      if ((events & 2) && m_type == kArcher) m_arrowShown = 1;
      if (anim.flags & 8) turnToFace(0, aim);
    } else {
      // The blow falls before the one in five chance to break off is rolled, so an orc that breaks
      // off has still struck. The return then skips the countdown, which belongs to the state just
      // left.
      if (events & 3) meleeBlow();
      if ((events & 1) && eRand() % 5 == 0) {
        setState(kStatePursue);
        return;
      }
      if (anim.flags & 8) turnToFaceEnemy();
    }
  }
  const bool over = attackCountdown();
  // The shield comes up once the swing has ended and stays up for the rest of the countdown.
  // finishAttack comes last, because a setState made from it clears the block again.
  if (!(anim.flags & 8) && m_shield) creatureFlags |= kCreatureFrontalBlock;
  if (over) finishAttack();
}

void Orc::msg_run() {
  _modelHeader* body = getModel();
  // Damage is handled ahead of the activation check, so an orc that fails the check can still be
  // hurt; only its animation and decisions pause.
  newDamageHandler(body);
  if (everyFrame(body)) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.4f);
  updateEnemy();
  // Fetched after updateEnemy, which may change the enemy. The result can be null, so the states
  // below test it before using it.
  GameObject* e = enemyObject();
  const float reachRange = radius + 30.0f;
  auto near = [&] { return enemySighted(16000) != 0; };
  auto inSight = [&] {
    // Sight reaches 400 units in any direction but 500 within 16000 of the facing, so an enemy 450
    // away is noticed in front and missed behind.
    return enemyInZone2(0.0f, 400.0f, yaw, kAllRound, 0.0f, 1) || enemyInZone2(0.0f, 500.0f, yaw, 16000, 0.0f, 1);
  };
  auto reach = [&] { return enemyInZone(reachRange, 6000) != 0; };
  auto close = [&] { return enemyInZone(reachRange, kAllRound) != 0; };
  auto shotLined = [&] { return enemyInZone2(0.0f, 400.0f, yaw, 6000, 0.0f, 1) != 0; };
  const bool footman = m_type == kRecruit || m_type == kSoldier;
  switch (state) {
    case kStateIdle:
      // Idling is when a recruit or soldier whose commander is no longer valid looks for another.
      if (footman && !commanderValid()) joinCommander();
      if ((m_type == kArcher && inSight()) || near()) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
    case kOrcAnswerAlert:
      // A melee orc that sights an enemy goes to idle first, and the idle state starts the pursuit
      // on a later run. When smartWander gives up, an orc answering an alert goes idle, while a
      // wandering one stays in its state.
      if (m_type == kArcher && inSight()) setState(kStatePursue);
      else if (near()) setState(kStateIdle);
      else if (!smartWander() && state == kOrcAnswerAlert) setState(kStateIdle);
      break;
    case kStatePursue:
      if (!e) {
        setState(kStateIdle);
      } else if (ranged()) {
        // Tested before the shot, so a ranged orc with an enemy within 90 units backs off even if
        // it has a clear line.
        if (enemyInZone(90.0f, kAllRound)) setState(kOrcRetreat);
        else if (shotLined()) setState(kOrcAttack);
        else steerAndRouteToEnemy();
      } else {
        // The order sets the priority: strike if the enemy is in front and within reach, turn if
        // it is near but off to the side, then hold back, then rush, and otherwise walk closer.
        // Reach is the radius of 18 plus 30, so 48 units.
        if (reach()) setState(kOrcAttack);
        else if (close()) turnToFaceEnemy();
        else if (leader() && m_followers >= 1) setState(kOrcHoldBack);
        else if (m_type == kSoldier && soldierCrowdRound(e, 2.0f) > 1) setState(kOrcHoldBack);
        else if (m_type == kRecruit && soldierWayCrowded(this, e, 500.0f)) setState(kOrcHoldBack);
        else if (footman && soldierRushTest(this, e)) setState(kOrcRush);
        else steerAndRouteToEnemy();
        m_lastEnemyPos = e->pos;
      }
      break;
    case kOrcRush:
      if (!e) setState(kStateIdle);
      else runRush(e, reachRange, true, 1.6f);
      break;
    case kStatePursueIdle:
      if (ranged() ? shotLined() : reach()) setState(kOrcAttack);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kOrcAttack:
      runAttack(events);
      break;
    case kStateHit:
      // Flag 0x10 is the one setState gave the flinch animation, so the orc stays in this state
      // until that has played out.
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStateIdle);
      break;
    case kStateDead:
      runBody(events, 30.0f, 30, false);
      break;
    case kOrcHoldBack:
      if (!e) {
        setState(kStateIdle);
        break;
      }
      if (m_type == kShaman) {
        shamanHoldBack();
      } else if (m_type == kSoldier || leader()) {
        // These tests mirror the ones that led here from pursuit: a soldier holds back with a
        // crowd above 1 and returns at 1 or less, and a leader waits until it has no followers
        // left. Changing one side alone could make the orc flip between the two states.
        if (close()) setState(kStatePursue);
        else if (leader() && m_followers == 0) setState(kStatePursue);
        else if (m_type == kSoldier && soldierCrowdRound(e, 2.0f) <= 1) setState(kStatePursue);
      } else {
        if (reach() || soldierHoldBackOver(this, e, 500.0f)) setState(kStatePursue);
      }
      turnToFaceEnemy();
      break;
    case kOrcRetreat:
      // The retreat lasts 50 ticks at most before the orc goes idle and judges the situation anew.
      // A zero in x or y is taken as no goal, which is how setState marks a missing commander.
      if (!e || clock > stateTimer) setState(kStateIdle);
      else if (destination.x == 0.0f || destination.y == 0.0f) flee2(e);
      else steerAndRouteToPosition(destination);
      break;
    default:
      break;
  }
}

GameObject* makeOrc(Point3 pos, short yaw, char** tags, char* name, char look) {
  return soldierMake<Orc>(pos, yaw, tags, name, look);
}
