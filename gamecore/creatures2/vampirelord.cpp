/*
 * Runs a boss whose fight is a state machine spread over a few methods. msg_run advances the
 * animation once, collects the event bits it passed and gives them to the current state: form
 * changes, the sword switch and the entrance are handled there, the rest goes to runCombat and its
 * helpers. setState starts a state's clips, timers and counters, and the run methods then wait for
 * event bits, timers or the end of a one-shot clip before asking for the next state. The sword,
 * bat, smoke, grab and combo members carry what must outlast a state, so a new state has to leave
 * them consistent.
 */
#include "gamecore/creatures2/vampirelord.h"

#include <cmath>
#include <typeinfo>

#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/creatures2/vampire.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/skills/registry.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/hud.h"

// The order is fixed by the row enum in the header, which indexes this table directly: the lump is
// 0, the model 1, the sword 21 and the switch sound 24. A row put in the middle shifts those after
// it, so the enum must change with it. The null entry ends the table.
GameObject::resourceMap vampirelordResourceMap[] = {
    {"vamplord.lmp"},   {"vamplord.vif"},   {"vamplord.tex"},  {"block.anm"},      {"flyup.anm"},
    {"idle1.anm"},      {"idle2.anm"},      {"idleswd.anm"},   {"rushatak.anm"},   {"skydive.anm"},
    {"swdbhit.anm"},    {"swdblock.anm"},   {"swdrush.anm"},   {"swdtak1.anm"},    {"swdtak2.anm"},
    {"swdtak3.anm"},    {"swdwalk.anm"},    {"talking.anm"},   {"tornado.anm"},    {"walk.anm"},
    {"stabfinish.anm"}, {"sword.vif"},      {"sword.tex"},     {"spel_vamplord_chant.anm"},
    {"spel_vamplord_switch.anm"},           {nullptr}};

static CreatureClassRegistration vampireLordRole(typeid(VampireLord), kRoleBoss | kRoleBossDrops);

namespace {
char batOneShot[] = "oneshot=1";
char batName[] = "bat";
constexpr const char* kBatLump = "bat.lmp";

// The bat form's lump: the loaded one, else loaded from the disc; null when
// the disc has none, so that the bat form draws nothing rather than stops.
void* batLump() {
  if (void* image = lumpQuery(kBatLump)) return image;
  if (!cdDirectoryLookup(kBatLump, nullptr, nullptr, 0)) return nullptr;
  return lumpLoad(kBatLump);
}
// Looks the lump up again on each call instead of keeping a pointer, and passes null on when the
// lump is absent, so callers must allow for a null model, texture or clip.
void* batResource(const char* name) {
  void* image = batLump();
  return image ? lumpFind(image, name).data : nullptr;
}

// A row with no sequence is skipped silently, so a missing sound never holds up a change of state.
void playRow(Creature* c, int row) {
  if (auto* s = c->animationRow(row)) soundPlaySequence(s, c, 1.0f);
}

// A bat of the swarm; none without bat bodies on the disc or a free block.
Critter* makeBat(Point3 at, short yaw) {
  if (!batLump()) return nullptr;
  return static_cast<Critter*>(makeCritter(batName, at, yaw, batParams));
}
}  // namespace

// A null-terminated tag list in the form the creature makers take; makeBat hands it to each bat it
// makes.
char* batParams[] = {batOneShot, nullptr};
ParticleDef VampireLord::smokeParticle(1, 1, 1, 200, 1, 1, 1, 20, 15.5f, 100.2f, 5.65f, 2, 0, 6, nullptr);

VampireLord::VampireLord(Point3 position, short y, char** tagList)
    : Creature(position, y, vampirelordResourceMap, 10.0f, tagList) {
  turnSpeed = 1.3f;
  vampireUndeadNature(this);
  creatureFlags |= kCreatureNoBodyEffects | kCreatureGone;
  setParameters(24.0f, 1.4f, 1.95f, 4.2f, 10.5f, 1);
  kindStartIdle(this, kLordIdle1);
  objectAddToSlowRunList(this);
  // Called for its side effect: the lump is in memory from the start, so the first change to a bat
  // finds it by query instead of going to the disc in mid-fight.
  batLump();
  // The numbers after the row are pairs of an event bit and its time in the clip. The tornado
  // gives bit 1 at 0.3 and bit 2 at 1.5, which msg_run reads as smoke on and change form. The dive
  // has four: 4 at 0.3, 8 at 0.4, 1 at 0.5 and 2 at 2.0. The bits mean something different in each
  // state, so a changed pair must be checked against the method that reads it.
  setAnimEventFlags(kLordTornado, 1, 0.3f, 2, 1.5f, 0, 0, 0, 0);
  setAnimEventFlags(kLordSwordTake1, 1, 0.3f, 2, 0.499999f, 0, 0, 0, 0);
  setAnimEventFlags(kLordSwordTake2, 1, 0.2f, 2, 0.600001f, 0, 0, 0, 0);
  setAnimEventFlags(kLordSwordTake3, 1, 0.7f, 2, 1.19998f, 0, 0, 0, 0);
  setAnimEventFlags(kLordSwordRushRow, 1, 0.9f, 2, 1.2f, 0, 0, 0, 0);
  setAnimEventFlags(kLordSkyDive, 1, 0.5f, 2, 2.0f, 4, 0.3f, 8, 0.4f);
  setAnimEventFlags(kLordRushAttack, 1, 1.2f, 2, 1.8f, 0, 0, 0, 0);
  setAnimEventFlags(kLordFlyUpRow, 1, 0.7f, 2, 1.0f, 0, 0, 0, 0);
  setAnimEventFlags(kLordStabFinish, 0x40, 2.0f, 0x80, 2.1f, 0, 0, 0, 0);
  // The tag decides the first look alone: a sword switch later sets the selection to 3 or 0
  // whatever was chosen here. A new selection is followed by setActiveChunks here and in the
  // switch.
  chunkSelection = findTagInt("wings", 0) ? 0 : 2;
  m_swordShown = 0;
  setActiveChunks();
  finishConstruction();
}

// Drops the links to the entrance bats, not the bats themselves; the end of the entrance queues
// those for deletion separately.
VampireLord::~VampireLord() { listDestroy(&m_bats); }

GameObject* VampireLord::clone() { return objectCopyOf(*this); }

// Swaps the whole body while he is a bat, so drawing, smoke and damage handling follow the form
// without asking. The result can be null when the bat lump is absent.
_modelHeader* VampireLord::getModel() {
  if (m_isBat) return static_cast<_modelHeader*>(batResource("bat.vif"));
  return Creature::getModel();
}

// The clip list is emptied first because the clips in it belong to the lord's body. If the flying
// clip is missing the list stays empty. The two flags set here are the ones convertToLord clears,
// so the pair must be kept in step.
void VampireLord::convertToBat() {
  m_isBat = 1;
  anim.count = 0;
  if (auto* fly = static_cast<AnimationHeader*>(batResource("bat_move.anm"))) animAdd(&anim, fly, 0x801);
  flags |= kObjPassable;
  creatureFlags |= kCreatureNoWater;
}

// Undoes convertToBat and covers the swap with a blast. The guard clip gives the list something to
// play until a state blends in its own.
void VampireLord::convertToLord() {
  makeExplosion(pos, 4.0f);
  creaturePlayFx(this, "spel_we_explarrow_hit.anm", 1.0f);
  m_isBat = 0;
  anim.count = 0;
  if (AnimationHeader* block = animationRow(kLordBlock)) animAdd(&anim, block, 1);
  flags &= ~kObjPassable;
  creatureFlags &= ~kCreatureNoWater;
}

// Both ways out reset the optional model parameters; otherwise the shadow brightness and ambient
// offset set here would carry over to whatever is drawn next.
void VampireLord::msg_draw() {
  modelSetShadowBrightness(0.0f);
  if (m_isBat) {
    draw(getModel(), static_cast<_texture*>(batResource("bat.tex")), nullptr);
    modelResetOptionalParams();
    return;
  }
  _modelHeader* body = getModel();
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kLordTexture)), nullptr);
  auto* sword = static_cast<_modelHeader*>(resource(kLordSword));
  // The sword hangs on the drawn body, so it needs the record that draw returned as well as both
  // models; if one is null he is drawn without it.
  if (m_swordShown == 1 && body && record && sword) {
    modelSetRelightAttachment(pos);
    lightSetAmbientOffset(m_weaponItem.haloColor2);
    modelDrawAttachment(sword, static_cast<_texture*>(resource(kLordSwordTexture)), 0, body, record,
                        static_cast<unsigned long>(-1), 0, 0);
  }
  modelResetOptionalParams();
}

// Adds up to 16 particles per call, and msg_run calls it on each pass while m_smoke is 1.
// Positions come from points on the body in its present pose, so the smoke keeps his outline.
void VampireLord::emitSmoke() {
  _modelHeader* m = getModel();
  for (int i = 0; i < 16; ++i) {
    Point3 at;
    // A body without shadow points (or none at all) has nowhere to smoke from.
    if (!soldierShadowPoint(this, m, &anim, pos, static_cast<short>(yaw), scale, &at)) return;
    Point3 v;
    // Draws points in a cube and throws away those outside the unit sphere. Without the test, the
    // cube's corners would give longer velocities, up to about 1.7, and favour the diagonals; with
    // it the speed after scaling is at most 5.61.
    do {
      v = {2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f, 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f,
           2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f};
    } while (v.x * v.x + v.y * v.y + v.z * v.z > 1.0f);
    v = kindScale(v, 5.61f);
    P_AddParticle(&smokeParticle, &at, &v, 0.0f);
  }
}

// Scatters the bats on a sphere of radius 12 centred 24 above his feet, so they start between 12
// and 36 up. Unlike the entrance ring they are not linked into m_bats, and the entrance's clean-up
// does not reach them.
void VampireLord::releaseBats() {
  for (int i = 0; i < kLordBats; ++i) {
    const Point3 dir = kindNormalise({2.0f * eRandf() - 1.0f, 2.0f * eRandf() - 1.0f, 2.0f * eRandf() - 1.0f});
    const Point3 at = {pos.x + dir.x * 12.0f, pos.y + dir.y * 12.0f, pos.z + dir.z * 12.0f + 24.0f};
    makeBat(at, static_cast<short>(yaw + eRand()));
  }
}

// Trigger 1 starts the boss fight. Trigger 0 depends on bit 8 of mode: clear, it arms a delayed
// sword switch; set, it plays the bat entrance. Other values are ignored.
void VampireLord::msg_trigger(int which) {
  if (which == 1) {
    bossMeterMax = static_cast<int32_t>(maxHealth);
    kindStartBossFight(this, kLordMeterKey, kLordMusic);
    return;
  }
  if (which != 0) return;
  if (!(mode & 8)) {
    m_introPending = 1;
    // msg_run holds him still until the clock has passed this value, then draws on the sword
    // switch to open the fight.
    m_introAt = clock + 120;
    return;
  }
  // Set directly, not through setState, which has no case for the entrance; the timer, smoke and
  // clip it needs are therefore set up here.
  state = kLordBatEntrance;
  m_batsStart = clock;
  m_smoke = 0;
  for (int i = 0; i < kLordBats; ++i) {
    // Angles run 65536 to the turn, so 5461 is about 30 degrees and 16383 about 90. The bats stand
    // from 90 degrees on one side of his facing to 60 on the other, each shifted by up to 33
    // degrees at random. Adding about half a turn to the same angle makes each bat face inward.
    const short angle = static_cast<short>(yaw + i * 5461 - 16383 + eRand() % 12000 - 6000);
    const Point3 at = {pos.x + icos(angle) * 240.0f, pos.y + isin(angle) * 240.0f, pos.z + height * 0.5f};
    // A bat that finds no free block is simply not part of the ring.
    if (Critter* bat = makeBat(at, static_cast<short>(angle + 32799)))
      listOnewayLink(&m_bats, &bat->listReference, bat);
  }
  blendToRow(kLordTornado, 0.1f, 3);
}

void VampireLord::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // The base applies the damage first, so the meter and the half-health test below see the new
  // health.
  Creature::msg_hurt(damage, attacker, kinds);
  soldierBossMeter(this, kLordMeterKey);
  // m_halfHealth lets this fire once. With a maximum of 1000, a blow that leaves 500 does nothing
  // and one that leaves 499 starts the switch; healing back above half does not arm it again.
  if (health < maxHealth * 0.5f && m_halfHealth == 0) {
    setState(kLordSwordSwitch);
    m_halfHealth = 1;
  }
}

void VampireLord::msg_run() {
  // Comes before the early returns below, so the weapon's effect is run even on passes where the
  // rest of the turn is skipped.
  if (m_swordShown == 1)
    fxRunWeapon(&m_weaponItem, static_cast<_modelHeader*>(resource(kLordSword)), &m_weaponFx, pos,
                static_cast<short>(yaw), getModel(), &anim, 0.5f, 0, 0, 1.0f, nullptr);
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  objectActivationCheck(600);
  if (m_introPending == 1) {
    // Returns before the animation is advanced, so he neither moves nor thinks while the delay
    // runs.
    if (clock <= m_introAt) return;
    setState(kLordSwordSwitch);
    m_introPending = 0;
  }
  // Pursuit is tested first, so its double speed holds even after a combo has been rolled; the 1.5
  // applies to the guard and strikes that follow.
  const float step = state == kStatePursue ? 2.0f : m_combo != 0 ? 1.5f : 1.0f;
  const int events = creatureAdvanceAnimation(step);
  slideBack(0.5f);
  // Bit 0x80 is set up on the finishing stab. He bursts into fire, leaves a mark on the floor and
  // drops off the run list, but the object is not deleted: it stays, undrawn and untargetable.
  if (cutMode && (events & 0x80)) {
    creaturePlayFx(this, "spel_fire_hit.anm", 1.0f);
    floorAdd({pos.x, pos.y, pos.z + 1.0f}, static_cast<short>(eRand()), 48.0f, 9, 1);
    flags |= kObjNoGridDraw | kObjNeverTarget;
    objectRemoveFromRunList(this);
    return;
  }
  updateEnemy();
  if (m_combo != 0) {
    int16_t* g = m_weaponItem.haloColor2;
    g[0] = 190, g[1] = 0, g[2] = 0, g[3] = 0;
  }
  if (m_smoke == 1) emitSmoke();
  // Read after updateEnemy, so the states below work with this pass's choice of enemy.
  GameObject* e = enemyObject();
  switch (state) {
    // Escape and death share the smoke, the change to a bat and the flight, and differ in how they
    // end: an escape turns him back and resumes pursuit, a death fades the music and deletes him.
    // With no enemy to flee from, the ending comes at once, without waiting for the timer.
    case kLordBatEscape:
    case kStateDead:
      if (events & 1) m_smoke = 1;
      if (events & 2) {
        m_smoke = 0;
        convertToBat();
        releaseBats();
      }
      if (e && clock < stateTimer) {
        flee2(e);
      } else if (state == kLordBatEscape) {
        // Must come before setState: convertToLord empties the clip list, and called afterwards it
        // would wipe out the walk that pursuit has just blended in.
        convertToLord();
        setState(kStatePursue);
      } else {
        soundFadeStream(0);
        objectAddToDeleteList(this);
      }
      break;
    case kLordSwordSwitch:
      if (events & 1) m_smoke = 1;
      if (clock > stateTimer) {
        m_smoke = 0;
        // A toggle, not a draw: from 0 he gets the sword and chunk selection 3, from 1 he loses it
        // and goes back to 0. Pursuit must come last, as it picks its walk by m_swordShown.
        m_swordShown = m_swordShown ? 0 : 1;
        chunkSelection = m_swordShown ? 3 : 0;
        setActiveChunks();
        setState(kStatePursue);
      }
      break;
    case kLordBatEntrance: {
      if (events & 1) m_smoke = 1;
      // In a cutscene the entrance lasts until 100 ticks have passed; a difference of 99 still
      // waits. Outside one it ends on the first pass.
      if (cutMode && static_cast<float>(clock - m_batsStart) <= 99.9998f) break;
      GameObject* bats[kLordBats * 2];
      int n = 0;
      // The bats are copied out before the list goes, because destroying it takes away the nodes
      // this loop walks. The array holds 12, twice the ring's size, and the loop stops there.
      for (__listNode* node = m_bats.first; node && n < kLordBats * 2; node = node->next)
        bats[n++] = static_cast<GameObject*>(node->object);
      listDestroy(&m_bats);
      for (int i = 0; i < n; ++i) objectAddToDeleteList(bats[i]);
      m_smoke = 0;
      objectUpdateInGrid(this);
      // With bit 8 cleared, a later trigger 0 arms the delayed sword switch instead of a second
      // entrance.
      mode = static_cast<int8_t>(mode & ~8);
      makeExplosion(pos, 4.0f);
      creaturePlayFx(this, "spel_we_explarrow_hit.anm", 1.0f);
      state = kStateIdle;
      stateTimer = clock + 75 + eRand() % 75;
      blendToRow(kLordIdle2, 0.1f, 3);
      break;
    }
    default:
      runCombat(events);
      break;
  }
}

void VampireLord::setState(int s) {
  // The base may turn the request down, and it gets the address of s, so the state acted on below
  // can differ from the one asked for.
  if (setStateProcessing(&s)) return;
  // The guard ends with any change of state, so the flag is dropped here in one place. Its old
  // value is kept because the hit case must know whether the blow met a guard.
  const bool wasBlocking = creatureFlags & kCreatureFrontalBlock;
  creatureFlags &= ~kCreatureFrontalBlock;
  if (s == kStateStunned) s = kStateHit;
  // The hit case can put the previous state back into s, while the bat test at the end needs what
  // was really asked for.
  const int request = s;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 75 + eRand() % 75;
      blendToRow(kLordIdle2, 0.1f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(300);
      blendToRow(kLordWalk, 0.1f, 0x803);
      break;
    case kStatePursue:
      // A repeated request for pursuit leaves the walk running instead of restarting its blend.
      if (previous != kStatePursue) {
        blendToRow(m_swordShown ? kLordSwordWalk : kLordWalk, 0.1f, 0x803);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
      blendToRow(m_swordShown ? kLordIdleSword : kLordBlock, 0.1f, 3);
      break;
    case kStateHit:
      // Only a blow taken on the sword's guard is felt; every other is
      // shrugged off without a reaction or a stun.
      if (!(m_swordShown && wasBlocking)) {
        s = previous;
        break;
      }
      // The low bits of a one-shot's last argument show up in anim.flags while it plays: 0x10 for
      // this hit, 8 for strikes and rushes, 0x20 for the dive. The run methods wait for that bit
      // to clear, so the two sides must agree.
      oneShotRow(kLordSwordHit, 0.1f, 0.1f, 0x810);
      break;
    case kLordBatEscape:
      playRow(this, kLordSwitchSound);
      m_smoke = 0;
      blendToRow(kLordTornado, 0.1f, 6);
      stateTimer = clock + 200;
      break;
    case kStateDead:
      playRow(this, kLordSwitchSound);
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.4f, 0.25f, "vampirefang");
      m_smoke = 0;
      blendToRow(kLordTornado, 0.1f, 6);
      stateTimer = clock + 150 + eRand() % 150;
      // Stored before death() rather than at the end of the method, so whatever death() runs
      // already finds him in the dead state.
      state = static_cast<int16_t>(s);
      death();
      break;
    case kLordRush:
      m_rushTime = 0.0f;
      blendToRow(kLordIdle2, 0.1f, 3);
      oneShotRow(kLordRushAttack, 0.1f, 0.1f, 0x808);
      m_grab = 0;
      break;
    case kLordSwordStrike1:
    case kLordSwordStrike2:
    case kLordSwordStrike3:
    case kLordSwordRush: {
      if (s == kLordSwordRush) m_rushTime = 0.0f;
      // Strikes 1 to 3 map onto consecutive rows: state 16 gives 13 + (16 - 14) = 15, the third
      // strike's clip. States and rows must both stay in sequence.
      const int row = s == kLordSwordRush ? kLordSwordRushRow : kLordSwordTake1 + (s - kLordSwordStrike1);
      if (m_combo == 0) {
        blendToRow(kLordIdleSword, 0.1f, 0x803);
        oneShotRow(row, 0.2f, 0.2f, 0x808);
      } else {
        oneShotRow(row, 0.2f, 0.2f, 0x808);
        // The last strike of a combo sets the rest before the next one: 200 to 300 ticks after a
        // strike, up to 350 after a rush, in steps of 50.
        if (m_combo == 1)
          m_comboReady = clock + 200 + (s == kLordSwordRush ? (eRand() & 3) : eRand() % 3) * 50;
      }
      // m_combo counts the strikes still to come. A roll of 4 becomes 3 as the first strike starts
      // and 0 as the fourth does, and the run methods take 0 to mean that this strike is the last.
      if (m_combo != 0) --m_combo;
      break;
    }
    case kLordFlyUp:
      blendToRow(kLordFlyUpRow, 0.1f, 6);
      stateTimer = clock + 150 + eRand() % 100;
      break;
    case kLordDive:
      blendToRow(kLordIdle2, 0.5f, 4);
      oneShotRow(kLordSkyDive, 0.1f, 0.1f, 0x20);
      m_grab = 0;
      // The dive does not wait on this timer. It is still running when pursuit resumes, and there
      // it turns a close enemy into a reason for the bat escape rather than another flight.
      stateTimer = clock + 250 + eRand() % 100;
      break;
    case kLordGuard:
      creatureFlags |= kCreatureFrontalBlock;
      if (!m_swordShown) {
        blendToRow(kLordBlock, 0.3f, 3);
      } else {
        // Pursuit rolls either 0 or 4 to 7, so the chant announces a combo and stays silent before
        // a single strike.
        if (m_combo >= 3) playRow(this, kLordChant);
        blendToRow(kLordSwordBlock, 0.3f, 3);
      }
      break;
    case kLordSwordSwitch:
      playRow(this, kLordSwitchSound);
      m_smoke = 0;
      blendToRow(kLordTornado, 0.4f, 6);
      stateTimer = clock + 75;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
  if (m_isBat && request != kLordBatEscape && request != kStateDead) convertToLord();
}

namespace {
// Zones of his fighting, by the enemy's distance and half-angle.
bool closeZone(Creature* c) { return c->enemyInZone(c->radius + 55.0f, 28000); }
// On a scale of 65536 to the turn, 7000 is about 38 degrees to each side, 3500 about 19 and the
// close zone's 28000 about 154. The farther the zone, the straighter he must face; callers test
// from near to far so that the closest match wins.
bool midZone(Creature* c) { return c->enemyInZone(c->radius + 75.0f, 7000); }
bool farZone(Creature* c) { return c->enemyInZone(c->radius + 100.0f, 3500); }
bool rushZone(Creature* c) { return c->enemyInZone(c->radius + 200.0f, 3500); }
}  // namespace

void VampireLord::runCombat(int events) {
  GameObject* e = enemyObject();
  const bool oneShot = anim.flags & 8;
  switch (state) {
    case kStateIdle:
      if (enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 18000)) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 18000)) setState(kStatePursue);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) {
        setState(kStateIdle);
      } else if (!m_swordShown) {
        // The timer left by a dive picks the answer to a close enemy: still running, he scatters
        // into bats; run out, he takes off.
        if (closeZone(this)) setState(clock < stateTimer ? kLordBatEscape : kLordFlyUp);
        else if (rushZone(this)) setState(kLordRush);
        else steerAndRouteToEnemy();
      } else {
        // Rolled anew on each pass of pursuit: 4 to 7 strikes once the rest is over, otherwise 0,
        // which means one plain strike.
        m_combo = clock > m_comboReady ? 4 + (eRand() & 3) : 0;
        if (closeZone(this)) {
          // The guard lasts 50 ticks for each strike of the combo, 200 for four and 350 for seven.
          // With no combo it ends as soon as the clock moves on.
          m_guardEnd = clock + m_combo * 50;
          setState(kLordGuard);
        } else if (midZone(this)) {
          setState(kLordSwordStrike3);
        } else if (farZone(this)) {
          setState(kLordSwordRush);
        } else if (enemyInZone(radius + 55.0f, 32767)) {
          // Reached by an enemy near enough to strike but behind him, outside the close zone's
          // angle. He turns on the spot instead of routing to someone he already touches.
          turnToFaceEnemy();
        } else {
          steerAndRouteToEnemy();
        }
      }
      break;
    case kStatePursueIdle:
      if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kLordRush:
    case kLordSwordRush:
      runRush(events);
      break;
    case kLordSwordStrike1:
    case kLordSwordStrike2:
    case kLordSwordStrike3:
      runSwordStrike(events);
      break;
    case kLordFlyUp:
      if (e) {
        // Mark 1 starts the smoke and lets him pass through things; mark 2 ends it and hides him.
        // runDive clears these flags at its own marks 1 and 8.
        if (events & 1) {
          m_smoke = 1;
          flags |= kObjPassable | kObjUntraceable;
        }
        if (events & 2) {
          m_smoke = 0;
          flags |= kObjNoGridDraw;
        }
        // The speed is raised just for the steering call and put back to zero, so the hidden
        // approach above the enemy does not leave him with a speed in later states.
        speed = 150.0f;
        steerAndRouteToEnemy();
        speed = 0.0f;
      }
      if (clock > stateTimer) setState(kLordDive);
      break;
    case kLordDive:
      runDive(events);
      break;
    case kLordGuard:
      if (!e) {
        if (!oneShot) setState(kStatePursue);
        break;
      }
      if (!m_swordShown) break;
      {
        int16_t* glow = m_weaponItem.haloColor;
        glow[0] = 190, glow[1] = 0, glow[2] = 0, glow[3] = 30;
      }
      turnToFaceEnemy();
      // The guard ends in a strike when the enemy is in reach: an even choice of 1 or 2 up close,
      // 65 to 35 for strike 3 over 2 at middle range. Beyond that he goes back to pursuit.
      if (clock > m_guardEnd) {
        if (closeZone(this)) setState(eRand() % 100 < 50 ? kLordSwordStrike1 : kLordSwordStrike2);
        else if (midZone(this)) setState(eRand() % 100 < 65 ? kLordSwordStrike3 : kLordSwordStrike2);
        else setState(kStatePursue);
      }
      break;
    default:
      break;
  }
}

// The next strike of a combo after `from` (a sword rush chains as strike 3).
void VampireLord::chainStrike(int from) {
  // Up close the next strike is one of the two that differ from the last, so none repeats there.
  // When no zone fits, the combo is dropped before its last strike sets a rest, and pursuit is
  // free to roll a new one.
  if (closeZone(this)) {
    const bool other = eRand() % 100 < 50;
    if (from == kLordSwordStrike1) setState(other ? kLordSwordStrike2 : kLordSwordStrike3);
    else if (from == kLordSwordStrike2) setState(other ? kLordSwordStrike1 : kLordSwordStrike3);
    else setState(other ? kLordSwordStrike1 : kLordSwordStrike2);
  } else if (midZone(this)) {
    setState(kLordSwordStrike3);
  } else if (farZone(this)) {
    setState(kLordSwordRush);
  } else {
    setState(kStatePursue);
  }
}

void VampireLord::runSwordStrike(int events) {
  move2({0, 0, 0});
  GameObject* e = enemyObject();
  const bool oneShot = anim.flags & 8;
  if (e) {
    if (events & 1)
      produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, state == kLordSwordStrike3 ? 0x40008 : 8, nullptr);
    if (oneShot) turnToFaceEnemy();
  }
  // With strikes left, the next one cuts in at mark 2 instead of waiting for the clip to end. The
  // last strike has m_combo at 0 and plays out in full.
  if (m_combo != 0 && (events & 2)) chainStrike(state);
  else if (!oneShot) setState(kStatePursue);
}

void VampireLord::runRush(int events) {
  const bool sword = state == kLordSwordRush;
  GameObject* e = enemyObject();
  if (!e) {
    // With the enemy gone no blow is dealt; the clip plays out and pursuit then sends him to idle.
    if (sword) {
      creatureAdvanceAnimation(1.0f);
      slideBack(0.5f);
    }
    if (!(anim.flags & 8)) {
      m_grab = 0;
      setState(kStatePursue);
    }
    return;
  }
  move2({0, 0, 0});
  const float closeIn = sword ? 24.0f : 48.0f;
  const float until = sword ? 43.0004f : 50.0f;
  const float dx = e->pos.x - pos.x, dy = e->pos.y - pos.y;
  // A bare-handed rush at time 20 with the enemy 40 away is inside 48, so the clip jumps 30 ahead
  // to 50 at once. The motion of the skipped stretch is discarded, or he would be carried through
  // the enemy, but its events are kept.
  if (dx * dx + dy * dy < closeIn * closeIn && m_rushTime < until) {
    // Already on the enemy: the run-up is skipped to the blow.
    Point2 discarded = {0, 0};
    short discardedYaw = 0;
    events |= animAdvanceAnimationTime(&anim, until - m_rushTime, nullptr, &discarded, &discardedYaw);
    m_rushTime = until;
  } else {
    const bool slowed = slowAmount >= 1 && slowAmount <= 50;
    // slowAmount shortens the step: 25 gives 0.5 and 50 gives 0, which stops the run-up
    // altogether.
    const float k = slowed ? static_cast<float>(50 - slowAmount) * 0.02f : 1.0f;
    Point2 motion = {0, 0};
    short turn = 0;
    events |= animAdvanceAnimationTime(&anim, k, nullptr, &motion, &turn);
    m_rushTime += k;
    motion.x *= scale;
    motion.y *= scale;
    // Turns the clip's motion into the world's axes, the clip running forward along its negative
    // y. At yaw 0 a motion of (0, -2) becomes (2, 0), straight along his facing.
    const float c = icos(yaw - 16384), s = isin(yaw - 16384);
    rootMotion = {-motion.x * c + motion.y * s, -motion.x * s - motion.y * c};
    rootYaw = turn;
    if (slowed) {
      rootMotion.x *= k;
      rootMotion.y *= k;
      rootYaw = 0;
    }
  }
  slideBack(0.5f);
  const bool oneShot = anim.flags & 8;
  if (!sword) {
    if (oneShot) turnToFaceEnemy();
    // Mark 1 strikes and takes hold, mark 2 lets go with the draining blow. In between, m_grab has
    // pullEnemy drag the victim on each pass.
    if (events & 1) {
      m_grab = 1;
      produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, nullptr);
    } else if (events & 2) {
      m_grab = 0;
      drainingStrike();
    }
    if (m_grab == 1) pullEnemy(12.0f);
    if (!oneShot) {
      m_grab = 0;
      setState(kStatePursue);
    }
    return;
  }
  if (events & 1) produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 0x80008, nullptr);
  if (oneShot) {
    turnToFaceEnemy();
    return;
  }
  // setState has already counted this rush, so a value above 0 means more strikes are due.
  if (m_combo != 0) chainStrike(kLordSwordStrike3);
  else setState(kStatePursue);
}

void VampireLord::runDive(int events) {
  GameObject* e = enemyObject();
  if (e) {
    // By their times the marks come as 4, 8, 1, 2: smoke, visible again, solid with the first blow
    // and the grab, then release with the draining blow.
    if (events & 4) m_smoke = 1;
    if (events & 8) flags &= ~kObjNoGridDraw;
    if (events & 1) {
      m_smoke = 0;
      m_grab = 1;
      flags &= ~(kObjPassable | kObjUntraceable);
      produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, nullptr);
    } else if (events & 2) {
      m_grab = 0;
      drainingStrike();
    }
    if (!m_grab) {
      // Until the grab, and again after the release, he homes in on the enemy at dive speed; while
      // holding, he stays put and pulls.
      yaw = iatan2(e->pos.y - pos.y, e->pos.x - pos.x);
      speed = 150.0f;
      steerAndRouteToEnemy();
      speed = 0.0f;
    } else {
      pullEnemy(0.0f);
    }
  }
  if (!(anim.flags & 0x20)) {
    m_grab = 0;
    setState(kStatePursue);
  }
}

void VampireLord::drainingStrike() {
  item::description cold;
  // The cold damage follows the world's difficulty. With m at 10 the low end is 20, and the high
  // end adds up to a fifth of that at random: a draw of 0.5 gives 22.
  const int m = static_cast<int>(skillColdWeapons.evaluateCreatureRampAtRank(0, static_cast<int>(worldDifficulty)));
  const int low = 2 * m;
  kindAddAttribute(&cold, 22, low, low + static_cast<int>(static_cast<float>(low) * 0.2f * eRandf()));
  if (produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, &cold) != 0) {
    // Life comes back only for a blow that did damage. With a maximum of 1000 he gains 80, and
    // from 950 he stops at 1000. The meter is refreshed because it would otherwise show the old
    // health.
    health += maxHealth * kLordDrainShare;
    if (health > maxHealth) health = maxHealth;
    soldierBossMeter(this, kLordMeterKey);
  }
}

void VampireLord::pullEnemy(float behind) {
  GameObject* e = enemyObject();
  if (!e || !(e->flags & kObjCreature)) return;
  auto* victim = static_cast<Creature*>(e);
  // The victim is not moved directly but pushed, through its own hurt force, toward a spot in
  // front of him. With both radii at 10, the rush's 12 puts that spot 8 away and the dive's 0 puts
  // it 20 away. The force grows with the distance left, so it fades as the victim arrives.
  const float reach = victim->radius + radius - behind;
  const Point3 p = {pos.x + icos(yaw) * reach, pos.y + isin(yaw) * reach, pos.z};
  const float dx = p.x - victim->pos.x, dy = p.y - victim->pos.y;
  victim->hurtForce = 15.0f * std::sqrt(dx * dx + dy * dy);
  victim->hurtYaw = iatan2(dy, dx);
}

GameObject* makeVampireLord(Point3 pos, short yaw, char** tags) { return creatureMake<VampireLord>(pos, yaw, tags); }
