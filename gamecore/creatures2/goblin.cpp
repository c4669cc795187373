/*
 * Runs the goblin in its six variants, from random outfitting through fighting to death, sinking
 * and revival by a shaman. Each frame msg_run handles damage, advances the animation and hands
 * that frame's event bits to the current state, which decides whether to call setState. setState
 * does the entry work of a state (speed, clips, timers), and the clips' flag bits then tell
 * msg_run when a swing, a hit reaction or the death is over. The variant has to be known before
 * weapons, numbers and enchantment are chosen, so construction, loading and revival all keep that
 * order.
 */
#include "gamecore/creatures2/goblin.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/containers.h"
#include "gamecore/skills/registry.h"
#include "gamecore/skills/wizard/frostshock.h"
#include "gamecore/skills/wizard/shock.h"

// Row order matters: the constructor names clips by plain number when it sets their events (3 is
// attack1, 4 attack2, 6 the bow shot, 8 the death, 16 the shaman's spell), and drawGear takes the
// body texture from row 2.
GameObject::resourceMap goblinResourceMap[] = {
    {"goblin.lmp"},     {"goblin.vif"},     {"goblin.tex"},     {"attack1.anm"},    {"attack2.anm"},
    {"attack_xy.anm"},  {"bowattak.anm"},   {"bowidle.anm"},    {"death.anm"},      {"hit1.anm"},
    {"hit2.anm"},       {"hit3.anm"},       {"idlea.anm"},      {"idleb.anm"},      {"run.anm"},
    {"shmnidle.anm"},   {"shmnspell.anm"},  {"walk.anm"},       {"block.anm"},      {"blockhit.anm"},
    {"knokdown.anm"},   {"knokinto.anm"},   {"knokdwn_l1.anm"}, {"knokdwn_l2.anm"}, {"knokdwn_r1.anm"},
    {"knokdwn_r2.anm"}, {nullptr}};

// Models fill rows 1 to 7 and textures rows 8 to 14 in the same order, so a texture lies 7 rows
// after its model: the bow is row 3 and its texture row 10. A new weapon needs both halves
// extended alike.
GameObject::resourceMap goblinWeaponResourceMap[] = {
    {"goblin_z.lmp"}, {"g_arrow.vif"}, {"g_staff.vif"}, {"g_bow.vif"},   {"g_shield.vif"}, {"g_axe.vif"},
    {"g_sword1.vif"}, {"g_sword2.vif"}, {"g_arrow.tex"}, {"g_staff.tex"}, {"g_bow.tex"},    {"g_shield.tex"},
    {"g_axe.tex"},    {"g_sword1.tex"}, {"g_sword2.tex"}, {nullptr}};

// The rules stand in the order saveGear writes the words. The weapon list leaves out 1 and 4, the
// arrow and the shield, and admits 0 because a dead goblin has dropped its weapon.
const SaveWordRule kGoblinSaveRules[4] = {{"type", 0, 5, 0},
                                          {"weapon", 0, 7, saveValues(0, 2, 3, 5, 6, 7)},
                                          {"shield", 0, 4, saveValues(0, 4)},
                                          {"enchantment", 0, 4, 0}};

namespace {
// "goblinleader" is itself a prefix of "goblinleader1", so the longer name stands first; in the
// other order a first-match search would take a big leader for a plain one.
const ClassPrefix kGoblinVariants[] = {
    {"goblinrecruit", FootSoldier::kRecruit},   {"goblinsoldier", FootSoldier::kSoldier},
    {"goblinleader1", FootSoldier::kBigLeader}, {"goblinleader", FootSoldier::kLeader},
    {"goblinarcher", FootSoldier::kArcher},     {"goblinshaman", FootSoldier::kShaman},
};
constexpr short kAllRound = 32767;

void glowBoth(Creature* c, int16_t r, int16_t g, int16_t b, int16_t haloA, int16_t ambientA) {
  const int16_t halo[4] = {r, g, b, haloA};
  const int16_t ambient[4] = {r, g, b, ambientA};
  std::memcpy(c->glowColour, halo, sizeof halo);
  std::memcpy(c->flashColour, ambient, sizeof ambient);
}
}  // namespace

Goblin::Goblin(Point3 position, short y, char** tagList, char* name)
    : FootSoldier(position, y, goblinResourceMap, goblinWeaponResourceMap, kGoblinGearTextures, tagList) {
  cullRadius = 40;
  speed = 60.0f;
  turnSpeed = 1.2f;
  radius = 18.0f;
  creatureFlags |= kCreatureBleeds;
  state = 0;
  m_nextCast = 0;
  const int random = eRand() % 5;
  // The draw of 0 to 4 turns 3 into 0, so a random goblin is a recruit two times in five and a
  // soldier, leader or archer once in five each. Big leaders and shamans never come from the draw.
  m_type = soldierVariantOf(name, kGoblinVariants, random == 3 ? 0 : random);
  // Order matters: the extras may set the enchantment that initType puts on the weapon item, and
  // they fill chunkSelection before the chunks are activated.
  chunksAndExtras();
  setWeapons();
  initType(false);
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kGoblinIdleB)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  // Each call gives a row followed by pairs of event bit and time. Attack1 raises one event and
  // attack2 three, so runAttack lands one blow or three. The bow looses on bit 1 and shows a new
  // arrow on bit 2.
  setAnimEventFlags(3, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(4, 2, 0.3f, 2, 0.6f, 1, 1.0f, 0, 0);
  setAnimEventFlags(6, 1, 0.6f, 2, 1.1f, 0, 0, 0, 0);
  setAnimEventFlags(16, 1, 1.5f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(8, 1, 1.0f, 2, 1.0f, 0, 0, 0, 0);
  finishConstruction();
}

void Goblin::chunksAndExtras() {
  // One draw serves several independent yes-or-no choices, a bit for each; the further draws pick
  // one chunk out of a group, such as 0x20, 0x40 or 0x80 for a recruit.
  const int r = eRand();
  int bits = 0;
  switch (m_type) {
    case kRecruit:
      if (r & 1) bits |= 1 << (5 + eRand() % 3);
      if (r & 2) bits |= 2;
      break;
    case kSoldier:
      bits = (1 << (5 + eRand() % 3)) | 2;
      if (r & 2) bits |= 4;
      if (r & 4) bits |= 8;
      if (r & 1) m_shield = kGoblinShield;
      if (soldierChance(this, 0.1f)) m_enchant = 1 + (eRand() & 1);
      break;
    case kLeader:
    case kBigLeader:
      bits = 0x1F | (1 << (8 + (eRand() & 1)));
      m_shield = kGoblinShield;
      if (soldierChance(this, 0.1f)) m_enchant = 1 + (eRand() & 3);
      break;
    case kArcher:
      bits = 0x4000;
      // Archers stay within 1 to 3, the values looseArrow turns into special arrows; a leader can
      // also draw 4.
      if (soldierChance(this, 0.1f)) m_enchant = 1 + eRand() % 3;
      break;
    case kShaman:
      bits = 0x10002;
      break;
    default:
      break;
  }
  chunkSelection = bits;
}

void Goblin::setWeapons() {
  if (m_type == kArcher) {
    m_weapon = kGoblinBow;
    m_arrowShown = 1;
  } else if (m_type == kShaman) {
    m_weapon = kGoblinStaff;
  } else {
    // Picks the axe or one of the two swords, so those three rows must stay next to each other.
    m_weapon = kGoblinAxe + eRand() % 3;
  }
}

// Material bits: 33 flesh, 34 cloth, 37 metal plate. An archer's glow comes
// with its enchantment.
void Goblin::initType(bool loading) {
  // Indexed by m_type, so the rows must follow the order of the Variant enum. A zero radius or
  // scale keeps the present value: only the big leader changes them, from the constructor's radius
  // of 18 to 25 and to a scale of 1.4.
  static const VariantNumbers kRows[6] = {
      {0.7f, 0.7f, 0.7f, 0.7f, 0.8f, kCreatureSoundFlesh, 0, 0, 0, 0, 0},        // recruit
      {1.5f, 1.5f, 0.7f, 1.5f, 1.5f, kCreatureSoundFlesh, 0, 0, 0, 0, 0},        // soldier
      {2.0f, 1.6f, 0.7f, 1.4f, 1.6f, kCreatureSoundPlate, 0, 0, 0, 0.2f, 0},     // leader
      {1.6f, 1.4f, 1.5f, 1.4f, 1.5f, kCreatureSoundPlate, 25, 1.4f, 0, 0.2f, 0}, // big leader
      {0.8f, 0.8f, 0.7f, 0.8f, 0.8f, kCreatureSoundFlesh, 0, 0, 0, 0, 0},        // archer
      {0.8f, 1.0f, 0.7f, 1.0f, 1.6f, kCreatureSoundCloth, 0, 0, 6, 0, 0.2f},     // shaman
  };
  applyVariant(kRows, kCreatureSoundFlesh | kCreatureSoundCloth | kCreatureSoundPlate, loading);
}

void Goblin::dropItem(int which) {
  if (which == 1) {
    const bool bow = m_weapon == kGoblinBow;
    // The attachment points are the ones msg_draw uses, 0 for the weapon and 1 for the shield, so
    // an item leaves from where it was held.
    dropGear(&m_weapon, 0, bow ? 0x2101 : 0x4101);
  } else if (which == 2) {
    dropGear(&m_shield, 1, 0x4001);
  }
}

// ---- messages -----------------------------------------------------------------------------------

void Goblin::msg_draw() {
  // A sinking body is drawn lower than it stands.
  pos.z -= m_sinkDepth;
  // The arrow shares the bow's attachment point and becomes row 0, drawn as nothing, while it is
  // in flight. The position must be restored afterwards, or each drawn frame would push the body
  // further down.
  drawGear({{m_weapon, 0}, {m_shield, 1}, {m_type == kArcher && m_arrowShown == 1 ? kGoblinArrow : 0, 0}});
  pos.z += m_sinkDepth;
}

int Goblin::msg_save(void* record) { return saveGear(record, Creature::msg_save(record)); }

int Goblin::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  if (n < 0 || loadGear(record, size, n, kGoblinSaveRules, "Goblin") < 0) return -1;
  // Needs the variant just read by loadGear. Passing true keeps the loaded hit points instead of
  // drawing new ones.
  initType(true);
  if (state == kStateDead) m_arrowShown = 0;
  // The tail is four 4-byte words, hence 16 bytes past the base record.
  return n + 16;
}

void Goblin::msg_alert(int kind, float, Point3 where, GameObject* source) {
  if (mode != 0) return;
  if (kind != 0 || !source || typeid(*source) != typeid(Goblin)) return;
  if (state != kStateIdle && state != kStateWander) return;
  setState(kGoblinAnswerAlert);
  // Unlike the wander entry, the alert entry in setState chooses no destination, so the place of
  // the alarm is filled in here.
  destination = where;
}

bool Goblin::tumble() {
  // Only a goblin already reeling from a hit tumbles. The clip started below carries flag 0x20
  // itself, so further contacts do nothing until it is over.
  if (state != kStateHit || (anim.flags & 0x20)) return false;
  oneShotRow(kGoblinKnockInto, 0.1f, 0.1f, 0x20);
  return true;
}

void Goblin::msg_collisionWorld(Point3) { tumble(); }

void Goblin::msg_moveCollision(GameObject** objects) {
  if (!tumble() || !objects) return;
  // The list ends with a null pointer. Since tumble() must have just started, a container takes
  // its 1 point once per tumble and not on each frame of contact.
  for (GameObject** o = objects; *o; ++o)
    if (dynamic_cast<Container*>(*o)) (*o)->msg_hurt(1.0f, this, 1);
}

GameObject* Goblin::clone() { return soldierCopy(*this); }

int Goblin::initMiniboss() { return numberMiniboss(15); }
const char* Goblin::getMinibossName() { return minibossKey("MBGoblin%d"); }

// ---- states -------------------------------------------------------------------------------------

void Goblin::setState(int s) {
  if (setStateProcessing(&s)) return;
  // Remembered before the flag is cleared, because the hit case picks the block-hit clip from it.
  // The guard drops on each state change that gets this far, and runAttack raises it again.
  const bool wasBlocking = (creatureFlags & kCreatureFrontalBlock) != 0;
  creatureFlags &= ~kCreatureFrontalBlock;
  const int idleRow = m_type == kArcher ? kGoblinBowIdle : kGoblinIdleB;
  auto move = [&](float v, int row) {
    speed = v;
    blendToRow(row, 0.3f, 3);
    animGlobalSync(&anim);
  };
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 100 + eRand() % 50;
      blendToRow(idleRow, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(300);
      move(60.0f, kGoblinWalk);
      break;
    case kGoblinAnswerAlert:
      resetRouting();
      move(150.0f, kGoblinRun);
      break;
    case kStatePursue:
      resetRouting();
      move(60.0f, kGoblinWalk);
      break;
    case kGoblinRush:
      move(150.0f, kGoblinRun);
      if (state == kStatePursue) stateTimer = clock + 33 + eRand() % 100;
      break;
    case kStatePursueIdle:
      blendToRow(m_type == kShaman ? kGoblinShamanIdle : kGoblinIdleA, 0.1f, 3);
      break;
    case kGoblinAttack:
      if (m_type == kArcher) {
        blendToRow(kGoblinBowIdle, 0.1f, 3);
        oneShotRow(kGoblinBowAttack, 0.1f, 0.1f, 8);
      } else if (m_type == kShaman) {
        blendToRow(kGoblinShamanIdle, 0.1f, 3);
        oneShotRow(kGoblinShamanSpell, 0.1f, 0.1f, 8);
      } else {
        m_blockPosture = 0;
        if (m_shield) {
          // With a shield the goblin takes the guard posture three times in four.
          m_blockPosture = 1;
          if ((eRand() & 3) == 0) m_blockPosture = 0;
        }
        blendToRow(m_blockPosture ? kGoblinBlock : kGoblinIdleA, 0.1f, 3);
        oneShotRow(m_type == kRecruit ? kGoblinAttack1 : kGoblinAttack1 + (eRand() & 1), 0.1f, 0.1f, 8);
      }
      // Here the timer is a count of frames that attackCountdown lowers, not a clock time as in
      // the idle state, so the clock must not be added. A shield bearer waits 16 to 65 frames
      // after its swing, the others 0 to 15.
      stateTimer = m_shield ? 16 + eRand() % 50 : eRand() & 15;
      break;
    case kStateHit:
      // A stunned goblin, or one in mid-swing, shrugs the hit off: returning here leaves the state
      // unchanged and the swing plays on.
      if (state == kStateStunned || (state == kGoblinAttack && (anim.flags & 8))) return;
      if ((hurtKinds & 0x3C0000) == 0) {
        oneShotRow(wasBlocking ? kGoblinBlockHit : kGoblinHit1 + eRand() % 3, 0.1f, 0.1f, 0x10);
      } else {
        // A knock-down from in front throws it over; from behind it only
        // staggers on.
        const short off = static_cast<short>(hurtYaw - yaw);
        // The cast to short wraps the difference into half a turn either way: hurtYaw -4000 and
        // yaw 30000 give -34000, which becomes 31536 and throws the goblin over. The limits accept
        // blows within 6000 units of straight opposite its facing.
        if (off >= 26768 || off <= -26768) oneShotRow(kGoblinKnockDown, 0.1f, 0.1f, 0x810);
      }
      break;
    case kStateStunned:
      blendToRow(idleRow, 0.3f, 3);
      break;
    case kStateDead:
      state = kStateDead;
      dieNow();
      return;
    case kGoblinHoldBack:
      blendToRow(m_type == kShaman ? kGoblinShamanIdle : kGoblinIdleA, 0.1f, 3);
      stateTimer = clock + 200 + eRand() % 200;
      break;
    case kGoblinRetreat:
      resetRouting();
      move(150.0f, kGoblinRun);
      stateTimer = clock + 50;
      break;
    case kGoblinRevived:
      soldierRevive(this);
      // Dying dropped the weapon, so a new one is chosen before initType renews the hit points and
      // the enchantment. The state is then set to idle directly, so that the nested setState no
      // longer starts from a dead goblin.
      setWeapons();
      initType(false);
      state = kStateIdle;
      setState(kStateIdle);
      return;
    default:
      break;
  }
  // Assigned last, because the cases above compare the old state with the new one.
  state = static_cast<int16_t>(s);
}

void Goblin::dieNow() {
  const bool taggedDead = findTagInt("dead", 0) != 0;
  // With three or more bodies within 96 units this one will sink away after its death clip; a
  // goblin tagged dead at placement never does.
  if (!taggedDead && soldierBodiesNear(this, 96.0f) >= 3) m_sinkAway = 1;
  if (!(flags & kObjNoGridDraw)) {
    flags &= ~kObjPassable;
    dropItem(1);
    dropItem(2);
  }
  // Must follow the clearing above. An ordinary body blocks the way until the death clip's event
  // in runBody, while one tagged dead can be walked over at once.
  if (taggedDead) flags |= kObjPassable;
  blendToRow(kGoblinDeath, 0.3f, 6);
  if (!(creatureFlags & kCreatureSpawnedDead)) {
    dropTreasure(pos, yaw, 36, 2, 1.8f, 0.6f, 2.0f, 0.25f, nullptr);
    if (m_type == kArcher && eRand() < 6000) item::dropItem(pos, "arrows");
  }
  death();
}

void Goblin::cast() {
  int spell = 1 + (eRand() & 1);
  GameObject* fallen = ISeeDeadPeople(300.0f);
  // Raising the dead needs a body in sight within 300 and then an even chance, so spell 3 always
  // has a body to work on. The raised goblin receives kGoblinRevived, whose entry in setState
  // rearms it.
  if (fallen && soldierChance(this, 0.5f)) spell = 3;
  const int rank = static_cast<int>(worldDifficulty);
  GameObject* e = enemyObject();
  const Point3 from = {pos.x, pos.y, pos.z + 0.5f * height};
  if (spell == 1) {
    glowBoth(this, 0, 128, 255, 50, 150);
    creatureNew<ShockOfFrost>(from, creatureFindLeadYaw(e, 350.0f), rank, this, &skillShockOfFrost);
  } else if (spell == 2) {
    glowBoth(this, 80, 128, 255, 50, 150);
    creatureNew<ShockProjectile>(from, creatureFindLeadYaw(e, 340.0f), this, &skillShock, rank);
  } else {
    soldierRaise(this, static_cast<Creature*>(fallen), kGoblinRevived);
  }
}

void Goblin::runAttack(int events) {
  if (GameObject* e = enemyObject()) {
    if (ranged()) {
      const Point3 aim = aimPoint();
      if (events & 1) {
        if (m_type == kArcher) {
          m_arrowShown = 0;
          Point3 start = pos, dir{};
          if (_modelHeader* body = getModel())
            modelGetCharAttachmentPos(body, pos, static_cast<short>(yaw - 16384), &anim, 0, &start, &dir, scale);
          looseArrow(start, creatureFindLeadYaw(e, 400.0f));
        } else {
          cast();
        }
      }
      if ((events & 2) && m_type == kArcher) m_arrowShown = 1;
      if (anim.flags & 8) turnToFace(0, aim);
    } else {
      if (events & 3) meleeBlow();
      // One time in five a blow breaks off the attack. The return keeps the countdown below from
      // acting on a state already left.
      if ((events & 1) && eRand() % 5 == 0) {
        setState(kStatePursue);
        return;
      }
      if (anim.flags & 8) {
        turnToFaceEnemy();
      } else {
        // Flag 8 marks the swing itself, so the frontal block holds only in the wait after it, and
        // only if setState chose the guard posture.
        if (m_blockPosture) creatureFlags |= kCreatureFrontalBlock;
        if (m_shield) turnToFaceEnemy();
      }
    }
  }
  // Stands outside the enemy test, so an attack still ends when its enemy has vanished.
  if (attackCountdown()) finishAttack();
}

void Goblin::msg_run() {
  _modelHeader* body = getModel();
  // Damage is taken before the activation check, so a goblin too far off to think can still be
  // hurt.
  newDamageHandler(body);
  if (everyFrame(body)) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  if (state != kStateHit) slideBack(0.5f);
  updateEnemy();
  GameObject* e = enemyObject();
  // A radius of 18 gives a reach of 48, and the big leader's 25 gives 55.
  const float reachRange = radius + 30.0f;
  auto near = [&] { return enemyInZone(300.0f, kAllRound) || enemyInZone(400.0f, 16000); };
  auto inSight = [&] {
    return enemyInZone2(0.0f, 300.0f, yaw, kAllRound, 0.0f, 1) || enemyInZone2(0.0f, 400.0f, yaw, 16000, 0.0f, 1);
  };
  auto noticed = [&] { return (m_type == kArcher && inSight()) || near(); };
  auto reach = [&] { return enemyInZone(reachRange, 6000) != 0; };
  auto shotLined = [&] { return enemyInZone2(0.0f, 400.0f, yaw, 6000, 0.0f, 1) != 0; };
  switch (state) {
    case kStateIdle:
      if (noticed()) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
    case kGoblinAnswerAlert:
      // Noticing an enemy leads through idle, whose own test starts the pursuit on a later run.
      if (noticed()) setState(kStateIdle);
      else if (!smartWander() && state == kGoblinAnswerAlert) setState(kStateIdle);
      break;
    case kStatePursue:
      if (!e) {
        setState(kStateIdle);
      } else if (ranged()) {
        // Archers and shamans back away from an enemy within 90 before they consider a shot.
        if (enemyInZone(90.0f, kAllRound)) setState(kGoblinRetreat);
        else if (shotLined()) setState(kGoblinAttack);
        else steerAndRouteToEnemy();
      } else {
        // The order sets the priorities: strike what is in front, turn to what is near but off to
        // the side, hold back if the way is crowded (recruits never do), then rush or walk on.
        if (reach()) setState(kGoblinAttack);
        else if (enemyInZone(reachRange, kAllRound)) turnToFaceEnemy();
        else if (m_type != kRecruit && soldierWayCrowded(this, e, 400.0f)) setState(kGoblinHoldBack);
        else if (soldierRushTest(this, e)) setState(kGoblinRush);
        else steerAndRouteToEnemy();
        // Kept current here so that the first frame of a rush compares the enemy with where it
        // stood one frame earlier.
        m_lastEnemyPos = e->pos;
      }
      break;
    case kGoblinRush:
      if (!e) setState(kStateIdle);
      else runRush(e, reachRange, false, 1.2f);
      break;
    case kStatePursueIdle:
      if (!e) setState(kStatePursue);
      else if (ranged() ? shotLined() : reach()) setState(kGoblinAttack);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kGoblinAttack:
      runAttack(events);
      break;
    case kStateHit:
      // Bit 0x10 comes from a hit or knock-down clip and 0x20 from a tumble; either one keeps the
      // goblin reeling.
      if (!(anim.flags & 0x30)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead: {
      const bool ended = (anim.flags & kAnimHeldEnd) != 0;
      // A body that sinks keeps running until it is gone.
      runBody(events, 0.0f, 20, m_sinkAway != 0);
      if (m_sinkAway && ended) {
        m_sinkDepth += 0.35f;
        // At 0.35 a frame the body passes 24 units on the 69th frame (24.15) and is then deleted.
        if (m_sinkDepth > 24.0f) {
          flags |= 0x4002;
          objectAddToDeleteList(this);
        }
      }
      break;
    }
    case kGoblinHoldBack:
      if (!e) {
        setState(kStateIdle);
        break;
      }
      if (m_type == kShaman) {
        shamanHoldBack();
      } else if (soldierHoldBackOver(this, e, 400.0f)) {
        setState(kStatePursue);
      }
      turnToFaceEnemy();
      break;
    case kGoblinRetreat:
      // The retreat lasts until the clock has passed 50 beyond its start, then goes through idle,
      // where the enemy may be noticed afresh.
      if (!e || clock > stateTimer) setState(kStateIdle);
      else flee2(e);
      break;
    default:
      break;
  }
}

GameObject* makeGoblin(Point3 pos, short yaw, char** tags, char* name) {
  return soldierMake<Goblin>(pos, yaw, tags, name);
}
