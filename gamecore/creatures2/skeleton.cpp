/*
 * Runs two skeletal fighters on the shared creature base: a full soldier in five fighting types,
 * and a lesser one that climbs out of the ground and carries one sword. The constructors choose
 * type, gear and enchantment, then derive sounds, item properties and combat numbers. On each run
 * the creature takes damage, advances its animation and then acts by state, so blows and arrows
 * follow the event bits raised by that advance. State changes pass through setState, which picks
 * the animation and sets the timer. Saving writes a few words after the base record, and loading
 * checks them before rebuilding the derived parts.
 */
#include "gamecore/creatures2/skeleton.h"

#include <cmath>
#include <climits>
#include <cstdio>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/skills/registry.h"
#include "platform/log.h"

// One look is eight rows: lump, model, texture, four rally animations and the closing null. The
// constructor steps from look to look by kSkeletonLookStride, so that constant must change with
// the number of rows here.
#define SKEL_LOOK(lump, model, texture)                                                              \
  {lump}, {model}, {texture}, {"1_rally.anm"}, {"2_rally.anm"}, {"3_rally.anm"}, {"4_rally.anm"}, { \
    nullptr                                                                                          \
  }
GameObject::resourceMap skeletonResourceMap[] = {
    SKEL_LOOK("skelnorm.lmp", "skeleton.vif", "skeleton.tex"),
    SKEL_LOOK("skelwat.lmp", "skeleton.vif", "skeleton.tex"),
    SKEL_LOOK("skelred.lmp", "skele_v3.vif", "skele_v3.tex"),
    SKEL_LOOK("skelblue.lmp", "skele_v2.vif", "skele_v2.tex"),
};
#undef SKEL_LOOK

// Row 0 is the lump, so 0 can mean "no row" elsewhere. A slot s of type t lies at 1 + 13 x t + s;
// the great axe (type 2) starts at row 27. The constructor names rows by number and the loader
// relies on equipment models having odd rows, so an inserted row upsets both.
GameObject::resourceMap skeletonResMap[] = {
    {"skelcom.lmp"},
    // Five groups of 13 rows, one a fighting type, in the slots' order.
    {"1_ataka.anm"}, {"1_atakb.anm"}, {"1_atakc.anm"}, {"1_blockhit.anm"}, {"1_blok.anm"}, {"1_hitreact.anm"},
    {"1_idlea.anm"}, {"1_idleb.anm"}, {"1_knokbk.anm"}, {"1_march.anm"}, {"1_rally.anm"}, {"1_run.anm"},
    {"1_walk.anm"},
    {"2_ataka.anm"}, {"2_ataka.anm"}, {"2_atakb.anm"}, {"2_blockhit.anm"}, {"2_block.anm"}, {"2_hitreact.anm"},
    {"2_idlea.anm"}, {"2_idleb.anm"}, {"2_knokbk.anm"}, {"2_march.anm"}, {"2_rally.anm"}, {"2_run.anm"},
    {"2_walk.anm"},
    {"3_atakb.anm"}, {"3_atakb.anm"}, {"3_ataka.anm"}, {"3_blockhit.anm"}, {"3_block.anm"}, {"3_hitreact.anm"},
    {"3_idlea.anm"}, {"3_idleb.anm"}, {"3_knokbk.anm"}, {"3_march.anm"}, {"3_rally.anm"}, {"3_run.anm"},
    {"3_walk.anm"},
    {"4_atakb.anm"}, {"4_atakb.anm"}, {"4_ataka.anm"}, {"4_blockhit.anm"}, {"4_block.anm"}, {"4_hitreact.anm"},
    {"4_idlea.anm"}, {"4_idleb.anm"}, {"4_knokbk.anm"}, {"4_march.anm"}, {"4_rally.anm"}, {"4_run.anm"},
    {"4_walk.anm"},
    {"5_ataka.anm"}, {"5_atakb.anm"}, {"5_ataka.anm"}, {"5_hitreact.anm"}, {"5_idlea.anm"}, {"5_hitreact.anm"},
    {"5_idlea.anm"}, {"5_idleb.anm"}, {"5_bkstep.anm"}, {"5_march.anm"}, {"5_idlea.anm"}, {"5_run.anm"},
    {"5_walk.anm"},
    // 66-76: the commander's wave, a step back, the deaths, hops and stumbles.
    {"1_command.anm"}, {"4_bkstep.anm"}, {"death1.anm"}, {"death2.anm"}, {"death3.anm"}, {"death4.anm"},
    {"death5.anm"}, {"hop_l.anm"}, {"hop_r.anm"}, {"stumble_a.anm"}, {"stumble_b.anm"},
    // 77-98: the equipment, each model followed by its texture.
    {"1_axe.vif"}, {"1_axe.tex"}, {"swd1.vif"}, {"swd1.tex"}, {"arrow.vif"}, {"arrow.tex"}, {"bow.vif"},
    {"bow.tex"}, {"dhaxe1.vif"}, {"dhaxe1.tex"}, {"dhaxe2.vif"}, {"dhaxe2.tex"}, {"dhswd1.vif"}, {"dhswd1.tex"},
    {"shield1.vif"}, {"shield1.tex"}, {"shield2.vif"}, {"shield2.tex"}, {"spear1.vif"}, {"spear1.tex"},
    {"spear2.vif"}, {"spear2.tex"},
    {nullptr}};

namespace {


// The class-string prefixes, tested in this order without regard to case,
// each giving type x 4 + colour; 0 (no match) keeps the random type and no
// colour, and a type of 5 stands for the random type with a colour.
// "skeletonbowblue" makes a red archer, as the level data has always had it.
constexpr int kRandomType = 5;
// The added one keeps every match apart from 0: type 0 with colour 0 gives 4, not 0. The colour
// must stay below 4 because the constructor takes it back out with v % 4 and the type with v / 4 -
// 1.
constexpr int classValue(int type, int colour) { return (type + 1) * 4 + colour; }
// Matching is by prefix, so a coloured name must stand before its plain form. Were "skeletonaxe"
// tested first, it would also catch "skeletonaxered" and the colour would be lost.
constexpr ClassPrefix kSkeletonClasses[] = {
    {"skeletonred", classValue(kRandomType, kSkeletonRed)},
    {"skeletonblue", classValue(kRandomType, kSkeletonBlue)},
    {"skeletonswordohwred", classValue(0, kSkeletonRed)},
    {"skeletonswordohwblue", classValue(0, kSkeletonBlue)},
    {"skeletonsworddhwred", classValue(1, kSkeletonRed)},
    {"skeletonsworddhwblue", classValue(1, kSkeletonBlue)},
    {"skeletonaxered", classValue(2, kSkeletonRed)},
    {"skeletonaxeblue", classValue(2, kSkeletonBlue)},
    {"skeletonspearred", classValue(3, kSkeletonRed)},
    {"skeletonspearblue", classValue(3, kSkeletonBlue)},
    {"skeletonbowred", classValue(4, kSkeletonRed)},
    {"skeletonbowblue", classValue(4, kSkeletonRed)},
    {"skeletonswordohw", classValue(0, kSkeletonNoColour)},
    {"skeletonsworddhw", classValue(1, kSkeletonNoColour)},
    {"skeletonaxe", classValue(2, kSkeletonNoColour)},
    {"skeletonspear", classValue(3, kSkeletonNoColour)},
    {"skeletonbow", classValue(4, kSkeletonNoColour)},
};

// Weapon enchantments: the one-handed and two-handed swords' rows, and the
// great axe's and spear's; a bow takes only the archer's glow of its row.
constexpr WeaponEnchant kSwordEnchants[5] = {
    {0, 0, 0, 0}, {kSkillLightningWeapons, 24, 1, 3}, {kSkillColdWeapons, 22, 3, 2}, {0, 0, 0, 2}, {0, 0, 0, 8}};
// Differs from the sword table only in row 1, fire in place of lightning. The row index is the
// enchantment number, so both tables need a row for each value that the save rule admits, 0 to 4.
constexpr WeaponEnchant kHaftEnchants[5] = {
    {0, 0, 0, 0}, {kSkillFireWeapons, 21, 2, 3}, {kSkillColdWeapons, 22, 3, 2}, {0, 0, 0, 2}, {0, 0, 0, 8}};
constexpr WeaponEnchant kSkelightEnchants[4] = {
    {0, 0, 0, 0}, {kSkillFireWeapons, 21, 2, 0}, {kSkillColdWeapons, 22, 3, 0}, {kSkillLightningWeapons, 24, 1, 0}};
// The arrow each enchantment looses.
constexpr int kSkeletonArrows[5] = {kArrowPlain, kArrowCold, kArrowExplode, kArrowFire, kArrowFan};

// Save words: ranges here; the weapon's odd rows and the shield's two rows
// are checked beside them.
constexpr SaveWordRule kSkeletonSave[4] = {
    {"type", 0, 4, 0}, {"weapon", 0, kSkelSpear2, 0}, {"shield", 0, kSkelShield2, 0}, {"enchantment", 0, 4, 0}};
// The weapon takes any value because it is not a row number here: msg_draw only tests it against
// zero. The enchantment ends at 3 since kSkelightEnchants has four rows.
constexpr SaveWordRule kSkelightSave[4] = {
    {"owner", -1, 3, 0}, {"rank", 0, kSkelightMaxRank, 0}, {"weapon", INT32_MIN, INT32_MAX, 0}, {"enchantment", 0, 3, 0}};

// The chance of an enchanted weapon by type.
constexpr float kEnchantChance[5] = {0.099995f, 0.099995f, 0.099996f, 0.1f, 0.099998f};

// The bone groups thrown off at death, in order.
constexpr uint64_t kRemainsGroups[] = {0xC0,    0x338,   0xC04,  0x10000, 0x20000, 0x80000,
                                       0x100000, 0x1,    0x2,    0x1000,  0x4000,  0x40000,
                                       0x200000, 0x8000, 0x2000, 0xFE000000000000};

// Returns null for row 0 and below, which callers take as "leave the animation alone".
AnimationHeader* skelAnim(int row) {
  return row > 0 ? static_cast<AnimationHeader*>(skeletonResMap[row].resource) : nullptr;
}
// An empty hand or a missing shield is row 0 and gives null, so drawing skips it without a further
// test.
void* skelRes(int row) { return row > 0 ? skeletonResMap[row].resource : nullptr; }

// One frame of a sword or axe swing: the blow lands on event bit 0 and the
// swinger faces its enemy while the swing plays; afterwards the state timer
// counts down. True once it has run out.
bool runSwing(Creature* c, int events, item::description* weapon) {
  // With no enemy the blow is dropped and the turning stops, but the timer below still runs, so
  // the swinger cannot stay stuck in its attack state.
  if (GameObject* e = c->enemyObject()) {
    if (events & 1) c->produceMeleeDamage(36.0f, c->minDamage, c->maxDamage, c->attackRating, 8, weapon);
    if (c->anim.flags & 8) c->turnToFace(0, e->pos);
  }
  // The countdown waits for the swing to finish. A timer of 1 therefore ends the attack on the
  // first frame after the swing, while 16 keeps the creature in place for 16 such frames.
  if (!(c->anim.flags & 8)) --c->stateTimer;
  return c->stateTimer <= 0;
}

Point3 ahead(const GameObject* o, float d) {
  return {o->pos.x + icos(o->yaw) * d, o->pos.y + isin(o->yaw) * d, o->pos.z};
}

}  // namespace

// The mask keeps the look within the four blocks of the look table: a look of 5 becomes 1. The
// order below matters, since initType reads the type, colour, enchantment and chunk choice made
// before it.
Skeleton::Skeleton(Point3 position, short y, char** tagList, char* className, int look)
    : Creature(position, y, skeletonResourceMap + kSkeletonLookStride * (look & 3), 10.0f, tagList) {
  objectResolveResourceMap(skeletonResMap);
  cullRadius = 20;
  creatureFlags |= kCreatureDustHits;
  creatureType = 16;
  turnSpeed = 1.2f;
  radius = 18.0f;
  resistances[2] = 1.0f;
  resistances[3] = 1.0f;
  bornFrame = frameNm;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;

  // A type is drawn first in every case, so an unknown class name, or one that gives only a
  // colour, still leaves a valid type.
  m_type = eRand() % 5;
  m_colour = kSkeletonNoColour;
  // "skeletonspearred" gives 16 plus the colour, and 16 / 4 - 1 is type 3. "skeletonred" gives 24
  // plus the colour, which decodes to 5, the mark for keeping the random type.
  if (const int v = soldierVariantOf(className, kSkeletonClasses, 0)) {
    if (v / 4 - 1 != kRandomType) m_type = v / 4 - 1;
    m_colour = static_cast<int8_t>(v % 4);
  }

  kindData[0] = 0;
  const bool enchanted = soldierChance(this, kEnchantChance[m_type]);
  // An enchanted spear gets 1 or 2, a bow 1 to 4 and the other types 1. Zero stays for a plain
  // weapon.
  if (enchanted) kindData[0] = m_type == 3 ? 1 + (eRand() & 1) : m_type == 4 ? 1 + (eRand() & 3) : 1;
  switch (m_type) {
    case kSkeletonOneHanded:
      m_weapon = (eRand() & 1) ? kSkelAxe : kSkelSword;
      // The two shields lie two rows apart because each model is followed by its texture.
      m_shield = kSkelShield1 + 2 * (eRand() & 1);
      break;
    case kSkeletonTwoHanded: m_weapon = kSkelTwoHandSword; break;
    case kSkeletonGreatAxe: m_weapon = (eRand() & 1) ? kSkelGreatAxe1 : kSkelGreatAxe2; break;
    case kSkeletonSpear: m_weapon = (eRand() & 1) ? kSkelSpear1 : kSkelSpear2; break;
    default:
      m_weapon = kSkelBowRow;
      m_arrowShown = 0;
      break;
  }

  // Each draw adds a bit from a range of its own, so adding works like setting. If c is 3 and the
  // draws give 1 and 5, bits 1 and 14 are set, making 0x4002; bits 21 to 25 are then skipped and
  // bit 5 or 6 is added last.
  const int c = eRand();
  int bits = 0;
  if (c & 1) bits += 1 << (eRand() % 3);
  if (m_type == kSkeletonBow) bits += 0x80;
  else if (c & 2) bits += 1 << (9 + eRand() % 12);
  // The part on bit 14 excludes the group on bits 21 to 25; every other choice gets exactly one of
  // that group.
  if (!(bits & 0x4000)) bits += 1 << (21 + eRand() % 5);
  bits += 1 << (5 + (eRand() & 1));
  chunkSelection = bits;
  setActiveChunks();

  initType(false);

  animInitState(&anim);
  if (AnimationHeader* idle = skelAnim(skeletonRow(m_type, kSkelIdleB))) animAdd(&anim, idle, kAnimLoop);
  setState(kStateIdle);
  objectAddToSlowRunList(this);

  // Event value 1 comes back in msg_run as bit 0, the moment a blow lands. Rows 27 and 28, the
  // great axe's first two attacks, are set apart below because they strike twice in one swing, at
  // 0.3 and 0.9.
  for (int row : {1, 2, 3, 14, 15, 16, 29, 40, 41, 42})
    setAnimEventFlagsResMap(skeletonResMap, row, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  for (int row : {27, 28}) setAnimEventFlagsResMap(skeletonResMap, row, 1, 0.3f, 1, 0.9f, 0, 0, 0, 0);
  // The bow raises two different events: 2 at 0.2 puts the arrow in the hand and 1 at 1.3 looses
  // it. shoot() reads the same two bits.
  for (int row : {53, 54, 55}) setAnimEventFlagsResMap(skeletonResMap, row, 2, 0.2f, 1, 1.3f, 0, 0, 0, 0);
  finishConstruction();
}

Skeleton::~Skeleton() {
  listDestroy(&m_follower);
  listDestroy(&m_leader);
}

GameObject* Skeleton::clone() { return objectCopyOf(*this); }

Skeleton* Skeleton::leader() const { return static_cast<Skeleton*>(kindLinked(m_leader)); }
Skeleton* Skeleton::follower() const { return static_cast<Skeleton*>(kindLinked(m_follower)); }

// Rebuilds what follows from the type, colour, chunks and enchantment. The constructor and
// msg_load both call it, so it must start from cleared values and not add to what an earlier call
// left.
void Skeleton::initType(bool loading) {
  setParameters(1.3f, 1.2f, 1.0f, 1.0f, 1.0f, loading ? 0 : 1);
  creatureFlags &= ~(kCreatureSoundLeather | kCreatureSoundPlate | kCreatureSoundBone);
  glowType = 0;
  // The two masks together cover bits 9 to 20, the twelve the constructor draws from for those who
  // carry no bow. Leather is tested before plate, and a skeleton with none of these bits sounds of
  // bone. Clearing all three flags first leaves exactly one set.
  if (chunkSelection & 0x21E00) creatureFlags |= kCreatureSoundLeather;
  else if (chunkSelection & 0x1DE000) creatureFlags |= kCreatureSoundPlate;
  else creatureFlags |= kCreatureSoundBone;
  homeRange = m_colour != kSkeletonNoColour ? 200.0f : 1000.0f;
  soldierClearProperties(&m_weaponItem);
  soldierEnchant(this, &m_weaponItem, m_type <= kSkeletonTwoHanded ? kSwordEnchants : kHaftEnchants, 5, enchantment(),
                 m_type == kSkeletonBow);
}

// ---- drawing ---------------------------------------------------------------------------
void Skeleton::msg_draw() {
  // The weapon effect runs even if the body is not drawn, but the attachments need the record that
  // draw() returns, so a null record ends the drawing there.
  _modelHeader* body = getModel();
  auto* weapon = static_cast<_modelHeader*>(skelRes(m_weapon));
  if (weapon)
    fxRunWeapon(&m_weaponItem, weapon, &m_weaponFx, pos, yaw, body, &anim, 0.5f, state == kSkeletonAttack, 0, 1.0f,
                nullptr);
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(2)), nullptr);
  if (!body || !record) return;
  // Relies on the texture lying one row after its model. Row 0 finds no model and draws nothing,
  // which covers types without a shield and gear already dropped.
  auto attach = [&](int row) {
    if (auto* m = static_cast<_modelHeader*>(skelRes(row)))
      modelDrawAttachment(m, static_cast<_texture*>(skelRes(row + 1)), 0, body, record, static_cast<unsigned long>(-1),
                          -1, 0);
  };
  attach(m_weapon);
  attach(m_shield);
  if (m_arrowShown == 1) attach(kSkelArrow);
}

// ---- remains ---------------------------------------------------------------------------
void Skeleton::dropItem(int) {
  // Breaks the body into separate props. A group throws only the chunks that are showing: with
  // 0x40 active, group 0xC0 yields a piece with 0x40 alone. The group is cleared from the body
  // even when no piece can be made.
  _modelHeader* body = getModel();
  for (uint64_t group : kRemainsGroups) {
    const uint64_t shown = activeChunks & group;
    if (!shown) continue;
    activeChunks &= ~group;
    if (!body) continue;
    // Memory is taken first and the prop built in it only if that succeeded, so a failed
    // allocation costs one piece and the rest still fall.
    if (void* block = GameObject::operator new(sizeof(PhProp)))
      new (block) PhProp(pos, yaw, body, &anim, resMap[0].name, resMap[1].name, resMap[2].name,
                         static_cast<long>(shown), 0x107, nullptr, 1.0f);
  }
  // The held gear falls from 36 units above the feet. Each row is set to 0 afterwards, so a second
  // call drops nothing more and msg_draw stops attaching it.
  for (int32_t* row : {&m_weapon, &m_shield}) {
    if (!*row) continue;
    if (skeletonResMap[*row].name)
      if (void* block = GameObject::operator new(sizeof(PhProp)))
        new (block) PhProp({pos.x, pos.y, pos.z + 36.0f}, skeletonResMap[0].name, skeletonResMap[*row].name,
                           skeletonResMap[*row + 1].name, 1, 0x4103, nullptr, 1.0f);
    *row = 0;
  }
}

// ---- the save record -------------------------------------------------------------------
int Skeleton::msg_save(void* record) {
  // The order must match kSkeletonSave and the w[] indexes in msg_load, because the words carry no
  // names in the record.
  const int32_t words[4] = {m_type, m_weapon, m_shield, enchantment()};
  return soldierSaveWords(record, Creature::msg_save(record), words, 4);
}

// The words select resource rows and the type table: a record out of their
// ranges (or cut short) is refused and the object is not made.
int Skeleton::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  int32_t w[4];
  const int end = soldierLoadWords(record, size, n, kSkeletonSave, 4, w, "Skeleton");
  if (end < 0) return -1;
  // The range rule alone would let through a texture row such as 78, which would then be used as a
  // model. Models sit on odd rows, hence the low-bit test; the shield may only be 0 or one of its
  // two model rows.
  if (!(w[1] == 0 || (w[1] >= kSkelAxe && (w[1] & 1))) || !creatureOneOf(w[2], 0, kSkelShield1, kSkelShield2)) {
    hostPrintf("Skeleton: save record holds weapon %d and shield %d: refused\n", w[1], w[2]);
    return -1;
  }
  // Members are written only after all checks have passed, and before initType, which reads them
  // to choose the enchantment table and row.
  m_type = w[0];
  m_weapon = w[1];
  m_shield = w[2];
  kindData[0] = w[3];
  initType(true);
  if (state == kStateDead) m_arrowShown = 0;
  return end;
}

// ---- behaviour -------------------------------------------------------------------------
void Skeleton::blendSlot(int slot, int flags) {
  if (AnimationHeader* a = skelAnim(skeletonRow(m_type, slot))) animAddTransitionTo(&anim, a, 0.1f, flags);
}
void Skeleton::oneShotSlot(int slot, int flags) {
  if (AnimationHeader* a = skelAnim(skeletonRow(m_type, slot))) animAddOneShot(&anim, a, 0.1f, 0.1f, flags);
}

// setStateProcessing gets the address of s, so it can replace the wanted state as well as refuse
// it. Past that point the frontal guard always falls; only msg_run raises it again.
void Skeleton::setState(int s) {
  if (setStateProcessing(&s)) return;
  // Remembered before the flag is cleared, since the hit case picks the blocked reaction from it.
  const bool wasBlocking = creatureFlags & kCreatureFrontalBlock;
  creatureFlags &= ~kCreatureFrontalBlock;
  switch (s) {
    case kStateIdle:
      blendSlot(kSkelIdleB, 3);
      // stateTimer has two meanings. Here, and for the wait in pursuit, it is a clock time to be
      // reached; in the attack and shooting states it is a count of frames that runs down to zero.
      stateTimer = clock + 150;
      break;
    case kStateWander:
      blendSlot(kSkelMarch, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      blendSlot(kSkelWalk, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      blendSlot(kSkelBlockStance, 3);
      break;
    case kSkeletonAttack:
      // The guard stance goes in first and the swing plays over it, so the creature is in its
      // stance when the swing ends. It then holds for 16 to 31 frames before pursuing again.
      blendSlot(kSkelBlockStance, 3);
      oneShotSlot((eRand() & 1) ? kSkelAttack2 : kSkelAttack1, 0x808);
      stateTimer = 16 + (eRand() & 15);
      break;
    case kStateHit:
      // A blow does not end a stun: returning here skips the write of the new state and the
      // reaction animation.
      if (state == kStateStunned) return;
      oneShotSlot(wasBlocking ? kSkelBlockedHit : kSkelHitReaction, 0x10);
      break;
    case kStateStunned:
      blendSlot(kSkelIdleB, 3);
      break;
    case kStateDead:
      // Generated creatures leave no treasure, though their bones and gear still fall. The state
      // is written before death() is called, so this case returns by itself instead of reaching
      // the common line at the end.
      flags |= kObjNoGridDraw | kObjNeverSaved;
      creatureFlags |= kCreatureGone;
      dropItem(8);
      if (!(creatureFlags & kCreatureGenerated))
        dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.6f, 0.25f, "bonechip");
      objectAddToDeleteList(this);
      state = static_cast<int16_t>(s);
      death();
      return;
    case kSkeletonShot:
      blendSlot(kSkelIdleA, 3);
      oneShotSlot((eRand() & 1) ? kSkelAttack2 : kSkelAttack1, 0x808);
      stateTimer = 1;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Skeleton::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // The null test must come first, because typeid on a null object throws. The comparison is for
  // the exact class, so a Skelight's blows still count.
  if (!attacker || typeid(*attacker) == typeid(Skeleton)) return;
  Creature::msg_hurt(damage, attacker, kinds);
}

int Skeleton::isEnemy(GameObject* other) {
  const int r = Creature::isEnemy(other);
  // Adding one keeps the base's answers apart from the 1 used below for a rival colour: a plain 1
  // from the base becomes 2.
  if (r) return r + 1;
  // Only red against blue makes two skeletons enemies; an uncoloured one has no quarrel with
  // either. A charmed skeleton, or a target marked as never to be aimed at, is left out before
  // colours are compared.
  if (!other || typeid(*other) != typeid(Skeleton) || (other->flags & kObjNeverTarget) || charmTime != 0) return 0;
  const int8_t theirs = static_cast<Skeleton*>(other)->m_colour;
  return (m_colour == kSkeletonRed && theirs == kSkeletonBlue) || (m_colour == kSkeletonBlue && theirs == kSkeletonRed)
             ? 1
             : 0;
}

void Skeleton::releaseArrow(Point3 aim) {
  m_arrowShown = 0;
  const Point3 start = {pos.x, pos.y, pos.z + height * 0.5f + 12.0f};
  Point3 dir = kindSub(aim, start);
  short shotYaw = iatan2(dir.y, dir.x);
  // A full turn is 65536, so 1000 is about 5.5 degrees. With a yaw of 0 and a shot at 2000 the aim
  // is given up, and the arrow flies towards a point 300 units straight ahead.
  if (std::abs(static_cast<int>(shotYaw) - static_cast<int>(yaw)) > 1000) {
    dir = kindSub(ahead(this, 300.0f), start);
    shotYaw = iatan2(dir.y, dir.x);
  }
  Point3 velocity = kindScale(kindNormalise(dir), 400.0f);
  Point3 spread;
  // Draws points in a cube until one falls inside the unit ball, so the scatter favours no
  // direction. (0.9, 0.9, 0.9) sums to 2.43 and is drawn again. Scaled by 48 against a speed of
  // 400, the scatter turns a shot by at most about 7 degrees.
  do {
    spread.x = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
    spread.y = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
    spread.z = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
  } while (spread.x * spread.x + spread.y * spread.y + spread.z * spread.z > 1.0f);
  velocity = kindAdd(velocity, kindScale(spread, 48.0f));
  soldierSwish(this);
  const int e = enchantment();
  soldierLooseArrow(this, e >= 0 && e <= 4 ? kSkeletonArrows[e] : kArrowPlain, start, start, shotYaw, velocity,
                    minDamage, maxDamage / 2);
}

void Skeleton::shoot(int events) {
  GameObject* e = enemyObject();
  if (!e) {
    setState(kStateIdle);
    return;
  }
  Point3 aim = ahead(this, 300.0f);
  // The lead is worked out for 400, the speed releaseArrow gives the arrow before scatter. Change
  // the two together or shots at a moving enemy will miss.
  findEnemyLeadPosition(400.0f, &aim);
  if (events & 1) releaseArrow(aim);
  if (events & 2) m_arrowShown = 1;
  if (anim.flags & 8) turnToFace(0, aim);
  else --stateTimer;
  if (stateTimer <= 0) setState(kStatePursue);
}

void Skeleton::msg_run() {
  _modelHeader* body = getModel();
  newDamageHandler(body);
  // Damage is handled before this test, so a blow is dealt with even on a frame that ends here or
  // at the distance check below.
  if (everyFrame(body)) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.7f);
  updateEnemy();

  GameObject* e = enemyObject();
  const bool archer = m_type == kSkeletonBow;
  auto reach = [&] { return enemyInZone(radius + 20.0f, 6000); };
  // The last argument tells objectIsCrowded whether this skeleton is already waiting: 0 when
  // pursuing, 1 when holding back.
  auto crowded = [&](int was) { return e && objectIsCrowded(e, 300.0f, radius * 3.0f, was); };
  switch (state) {
    case kStateIdle:
      if (e) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (e) setState(kStatePursue);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) {
        setState(kStateIdle);
      } else if (archer) {
        // Ground it may not walk on does not hide the enemy from its bow.
        if (enemyInZone2(0.0f, 400.0f, yaw, 2000, 0.0f, 1)) setState(kSkeletonShot);
        else if (enemyInZone2(0.0f, 400.0f, yaw, 32767, 0.0f, 1)) turnToFaceEnemy();
        else steerAndRouteToEnemy();
      } else if (reach()) {
        // Reach is tested before crowding, so a skeleton that can already strike does so however
        // many stand round the enemy.
        setState(kSkeletonAttack);
      } else if (crowded(0)) {
        // Waits 200 to 399 ticks. The timer can be set before the change of state because the
        // waiting case in setState leaves it alone.
        stateTimer = clock + 200 + eRand() % 200;
        setState(kStatePursueIdle);
      } else if (enemyInZone(radius + 20.0f, 32767)) {
        // The enemy is near enough but outside the frontal angle, so it turns on the spot; walking
        // on would carry it into the enemy.
        turnToFaceEnemy();
      } else {
        steerAndRouteToEnemy();
      }
      break;
    case kStatePursueIdle:
      if (archer ? enemyInZone(400.0f, 2000) : reach()) {
        setState(archer ? kSkeletonShot : kSkeletonAttack);
      } else if (bExitStatePersueIdle()) {
        // The wait ends early once the crowd thins. Without an enemy it lasts until the timer runs
        // out, and the pursuit state then falls back to idle.
        if (clock > stateTimer || (e && !crowded(1))) setState(kStatePursue);
      }
      break;
    case kSkeletonAttack:
      // After the blow it stands guard.
      if (e && !(anim.flags & 8)) creatureFlags |= kCreatureFrontalBlock;
      if (runSwing(this, events, &m_weaponItem)) setState(kStatePursue);
      break;
    case kStateHit:
    case kStateStunned:
      kindRunHurtOrStun(this, kStateIdle);
      break;
    case kStateDead:
      objectRemoveFromRunList(this);
      break;
    case kSkeletonShot:
      shoot(events);
      break;
    default:
      break;
  }
}

// ---- leaders and followers ---------------------------------------------------------------
bool Skeleton::bIsCircular(Skeleton* from, Skeleton* target) {
  // A chain longer than the pools could hold has a loop in it.
  for (int steps = 0; from && steps < 1024; ++steps) {
    // Climbs the leader links from the candidate. If A follows B and B follows C, then C asking
    // about A reaches itself at the second step and gets true, so C cannot join its own column. A
    // link whose object is gone also counts as circular.
    if (!from->m_leader.first) return false;
    auto* next = static_cast<Skeleton*>(from->m_leader.first->object);
    if (!next || next == target) return true;
    from = next;
  }
  return true;
}

void Skeleton::findLeader() {
  // One entry more than the search may fill, all null at the start, so a null follows the last
  // find even when 32 objects are returned.
  GameObject* found[33] = {};
  objectFindInBox({pos.x - 200.0f, pos.y - 200.0f, pos.z - 200.0f}, {pos.x + 200.0f, pos.y + 200.0f, pos.z + 200.0f},
                  found, 32);
  Skeleton* best = nullptr;
  // Only skeletons nearer than 120 qualify, though the box reaches 200 each way. From then on it
  // holds the nearest distance so far.
  float bestDistance = 120.0f;
  for (int i = 0; i < 32 && found[i]; ++i) {
    GameObject* o = found[i];
    if (o == this || typeid(*o) != typeid(Skeleton)) continue;
    auto* s = static_cast<Skeleton*>(o);
    if (s->m_follower.first || bIsCircular(s, this)) continue;
    const float dx = s->pos.x - pos.x, dy = s->pos.y - pos.y;
    const short dir = iatan2(dy, dx);
    // The angle is measured on the map, not from this skeleton's yaw. It admits up to about 45
    // degrees on the positive side and 110 on the negative. A candidate at dx 100, dy 50 has an
    // angle near 4836 and a distance of 112, so it passes both tests.
    if (!((dir >= 1 && dir <= 8191) || (dir >= -19999 && dir <= -1))) continue;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < bestDistance) {
      best = s;
      bestDistance = d;
    }
  }
  if (!best) return;
  // The two links form a pair: m_follower keeps others from choosing the same leader, and m_leader
  // is the chain that bIsCircular climbs.
  kindLink(&best->m_follower, this);
  kindLink(&m_leader, best);
}

void Skeleton::followLeader() {
  Skeleton* l = leader();
  if (!l) {
    move2({0.0f, 0.0f, 0.0f});
    return;
  }
  const short toLeader = iatan2(l->pos.y - pos.y, l->pos.x - pos.x);
  // The slot lies 48 units from the leader, a quarter turn to its side or straight behind. For a
  // leader at (100, 100) with yaw 0 these are (100, 148) and (52, 100).
  const int slotYaw = l->yaw + (toLeader < -8191 ? 16384 : 32768);
  const Point3 slot = {l->pos.x + icos(slotYaw) * 48.0f, l->pos.y + isin(slotYaw) * 48.0f, l->pos.z};
  const Point3 toSlot = kindSub(slot, pos);
  const float slotDistance = std::sqrt(toSlot.x * toSlot.x + toSlot.y * toSlot.y);
  // Within 2 units of the slot the step is zero, which stops the follower from jittering about its
  // place.
  const Point3 step = slotDistance > 2.0f ? kindScale(kindNormalise({toSlot.x, toSlot.y, 0.0f}), 50.0f) : Point3{};
  turnToFace(0, {pos.x + icos(l->yaw) * 10.0f, pos.y + isin(l->yaw) * 10.0f, pos.z});
  const float leaderDistance = std::hypot(l->pos.x - pos.x, l->pos.y - pos.y);
  // Moves only if the slot is nearer than the leader. A follower 10 units in front has 58 to go to
  // the rear slot, so it stands and lets the leader pass; one 60 units behind has 12 and walks.
  if (slotDistance < leaderDistance) move2(step);
}

// ---- the skelight ------------------------------------------------------------------------
GameObject::resourceMap skelightResourceMap[] = {
    {"skele_b.lmp"}, {"skeleb.vif"}, {"skeleb.tex"}, {"atak1.anm"}, {"atak2.anm"},
    {"death.anm"},   {"idle.anm"},   {"rise.anm"},   {"walk.anm"},  {nullptr}};

Skelight::Skelight(Point3 position, short y, char** tagList, char enchanted, int rank)
    : Creature(position, y, skelightResourceMap, 10.0f, tagList) {
  cullRadius = 20;
  turnSpeed = 1.2f;
  radius = 15.0f;
  resistances[2] = 1.0f;
  resistances[3] = 1.0f;
  bornFrame = frameNm;
  creatureFlags |= kCreatureDustHits;
  // Any value but zero puts the sword in its hand; nothing here uses the number as a row.
  m_weapon = 4;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  if (enchanted) kindData[0] = 1 + eRand() % 3;
  initWeapon();

  // Its combat numbers are those of its own rank; the world's stay as they were.
  m_rank = rank;
  const float world = worldDifficulty;
  worldDifficulty = static_cast<float>(rank);
  setParameters(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1);
  worldDifficulty = world;

  chunkSelection = 0;
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* rise = animationRow(kSkelightRise)) animAdd(&anim, rise, 0xC);
  // setState has no case for rising and so starts no animation. The rise must be added just before
  // this, since msg_run leaves the state only when that animation is held at its end.
  setState(kSkelightRising);
  objectAddToRunList(this);
  charmTime = -1;
  setAnimEventFlags(kSkelightAttack1, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kSkelightAttack2, 1, 0.2f, 1, 1.0f, 0, 0, 0, 0);
  finishConstruction();
  active = 1;
}

Skelight::~Skelight() = default;

GameObject* Skelight::clone() { return objectCopyOf(*this); }

// Reads the enchantment from kindData[0], so the constructor and msg_load both set that before
// calling.
void Skelight::initWeapon() {
  glowType = 0;
  soldierClearProperties(&m_weaponItem);
  soldierEnchant(this, &m_weaponItem, kSkelightEnchants, 4, enchantment(), false);
}

void Skelight::setState(int s) {
  if (setStateProcessing(&s)) return;
  switch (s) {
    case kStateIdle:
      blendToRow(kSkelightIdle, 0.1f, 3);
      stateTimer = clock + 50;
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(300);
      blendToRow(kSkelightWalk, 0.1f, 0x803);
      animGlobalSync(&anim);
      stateTimer = clock + 250;
      break;
    case kStatePursue:
      blendToRow(kSkelightWalk, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      blendToRow(kSkelightIdle, 0.1f, 3);
      break;
    case kSkelightAttack:
      blendToRow(kSkelightIdle, 0.1f, 3);
      oneShotRow((eRand() & 1) ? kSkelightAttack2 : kSkelightAttack1, 0.1f, 0.1f, 0x808);
      stateTimer = 1;
      break;
    case kStateHit:
      // A hit changes neither state nor animation, so blows do not interrupt its attack or its
      // walk.
      return;
    case kStateDead:
      flags |= kObjNoGridDraw;
      creatureFlags |= kCreatureGone;
      objectAddToDeleteList(this);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Skelight::msg_run() {
  _modelHeader* body = getModel();
  if (state != kSkelightRising) newDamageHandler(body);
  if (everyFrame(body)) return;
  // The result is ignored, unlike the skeleton's, so it goes on acting however far away the
  // players are.
  objectActivationCheck(600);
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.7f);
  updateEnemy();
  GameObject* e = enemyObject();
  switch (state) {
    case kStateIdle:
      if (e) setState(kStatePursue);
      else if (bFarFromHome() || clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      // This case does not look at the enemy. Idle does, and it is entered once the 250 ticks of
      // walking are over.
      if (clock > stateTimer) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      // The attack reaches radius + 50 but turning on the spot begins only at radius + 30. Between
      // the two, an enemy outside the frontal angle is still walked towards.
      if (!e) setState(kStateIdle);
      else if (enemyInZone(radius + 50.0f, 6000)) setState(kSkelightAttack);
      else if (enemyInZone(radius + 30.0f, 32767)) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (enemyInZone(radius + 50.0f, 6000)) setState(kSkelightAttack);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kSkelightAttack:
      if (runSwing(this, events, &m_weaponItem)) setState(kStatePursue);
      break;
    case kSkelightRising:
      // Blows that land while it climbs out of the ground are undone: the
      // base takes hit points at the blow, the rise ignores them.
      health += damageTaken;
      // Must be cleared once added back, or the same damage would be returned on every frame of
      // the rise and health would climb.
      damageTaken = 0.0f;
      hurtKinds = 0;
      addEffect(7, pos);
      if (anim.flags & kAnimHeldEnd) setState(kStateIdle);
      break;
    default:
      break;
  }
}

void Skelight::msg_draw() {
  _modelHeader* body = getModel();
  auto* sword = m_weapon ? static_cast<_modelHeader*>(lumpFindResource("equipmnt.lmp", "long_sword1.vif")) : nullptr;
  if (sword)
    fxRunWeapon(&m_weaponItem, sword, &m_weaponFx, pos, yaw, body, &anim, 0.5f, state == kSkelightAttack, 0, 1.0f,
                nullptr);
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kSkelightTexture)), nullptr);
  if (sword && body && record)
    modelDrawAttachment(sword, static_cast<_texture*>(lumpFindResource("equipmnt.lmp", "long_sword1.tex")), 0, body,
                        record, static_cast<unsigned long>(-1), -1, 0);
}

int Skelight::msg_save(void* record) {
  const int32_t words[4] = {followPlayer, m_rank, m_weapon, enchantment()};
  const int n = soldierSaveWords(record, Creature::msg_save(record), words, 4);
  // Both follow flags shrink to one byte after the four words, so the record is one byte longer
  // than soldierSaveWords reports.
  static_cast<uint8_t*>(record)[n] = (creatureFlags & (kCreatureFollowAhead | kCreatureFollowBehind)) ? 1 : 0;
  return n + 1;
}

// The owner indexes the players, the enchantment a table and the rank sets the
// combat numbers: a record out of range (or cut short) is refused and the
// object is not made.
int Skelight::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  int32_t w[4];
  const int end = soldierLoadWords(record, size, n, kSkelightSave, 4, w, "Skelight");
  if (end < 0) return -1;
  // The words may fit while the mark does not: with end at 120, a record of 120 bytes is refused
  // and one of 121 is taken.
  if (end + 1 > size) {
    hostPrintf("Skelight: save record of %d bytes ends before its summoned mark: refused\n", size);
    return -1;
  }
  followPlayer = static_cast<int8_t>(w[0]);
  m_rank = w[1];
  m_weapon = w[2];
  kindData[0] = w[3];
  // The mark does not say which flag was set, so a follower of either kind gets the follow-ahead
  // flag on loading.
  if (static_cast<const uint8_t*>(record)[end]) creatureFlags |= kCreatureFollowAhead;
  initWeapon();
  // The same exchange as in the constructor, so it has to come after m_rank is read. The last
  // argument of setParameters is 0 here, as it is when a skeleton is loaded.
  const float world = worldDifficulty;
  worldDifficulty = static_cast<float>(m_rank);
  setParameters(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0);
  worldDifficulty = world;
  return end + 1;
}

GameObject* makeSkelight(Point3 pos, short yaw, char** tags, char enchanted, int rank) {
  return soldierMake<Skelight>(pos, yaw, tags, enchanted, rank);
}
