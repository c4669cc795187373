/*
 * Builds two kinds of villager and drives them with a state machine. Each run deals with damage
 * and upkeep and stops there if the creature is inactive; otherwise it advances the animation,
 * refreshes the enemy and acts by state. Changes go through setState, which starts the animation,
 * sets timers or a destination and then stores the state, so a return before that refuses the
 * change. Gnomes pair up to talk through collision messages, which hand talkPartner and talkUntil
 * to the chat state, and soldiers also go after enemies they sense. The navigator follows a leader
 * and takes up neither the attack nor the hit state.
 */
#include "gamecore/creatures1/folk/gnome.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/ui/cutscene.h"

// Row order matters, since files are fetched by position. Both kinds use kGnomeTexture and
// kGnomeIdle1, so the texture and the first idle must keep the same places in both tables, and the
// three attacks must stay adjacent for the random pick in setState.
GameObject::resourceMap gnomeResourceMap[] = {
    {"g_gneric.lmp"},  {"gnomes.vif"},    {"gnomes.tex"},    {"idle1.anm"},   {"idle2.anm"},     {"idle3.anm"},
    {"run.anm"},       {"s_attack1.anm"}, {"s_attack2.anm"}, {"s_attack3.anm"}, {"s_block.anm"}, {"s_blockhit.anm"},
    {"s_idle1.anm"},   {"talk1.anm"},     {"talk2.anm"},     {"talk3.anm"},   {"w_hammer.anm"},  {"w_idle1.anm"},
    {"w_idle2.anm"},   {"walk.anm"},      {nullptr}};
GameObject::resourceMap gnomenavigatorResourceMap[] = {
    {"g_naviga.lmp"}, {"navigator.vif"}, {"navigator.tex"}, {"idle1.anm"}, {"idle2.anm"}, {"idle3.anm"},
    {"run.anm"},      {"talk1.anm"},     {"talk2.anm"},     {"talk3.anm"}, {"walk.anm"},  {nullptr}};

namespace {
// What the villagers and the navigator share before their own steps.
void villagerSetUp(Creature* c) {
  c->cullRadius = 15;
  c->radius = 15.0f;
  c->creatureType = 9;
  c->flags |= kObjFriendly;
  c->creatureFlags |= kCreatureBleeds | kCreatureSoundCloth;
  // With -1 everyFrame does not count the charm down, and isEnemy turns down players and other
  // charmed creatures, which leaves uncharmed creatures as the villagers' enemies.
  c->charmTime = -1;
  c->turnSpeed = 1.2f;
  c->bornFrame = frameNm;
  c->speed = 0.0f;
  c->damageTaken = 0.0f;
  c->active = 0;
  c->state = 0;
  c->setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
}
void startIdle(Creature* c) {
  animInitState(&c->anim);
  if (AnimationHeader* idle = c->animationRow(kGnomeIdle1)) animAdd(&c->anim, idle, kAnimLoop);
}
bool following(const Creature* c) { return c->creatureFlags & (kCreatureFollowAhead | kCreatureFollowBehind); }
}  // namespace

// ---- gnomes -------------------------------------------------------------------------------

Gnome::Gnome(Point3 position, short y, char** tagList, char* name)
    : Creature(position, y, gnomeResourceMap, 10.0f, tagList) {
  villagerSetUp(this);
  gnomeType = eRand() % 3;
  // A name that matches none of the three, or a null one, keeps the random type. This must be
  // settled before initType, which picks the body parts from it.
  if (name) {
    if (strticmp(name, "gnomesoldier") == 0) gnomeType = 0;
    else if (strticmp(name, "gnomeworker") == 0) gnomeType = 1;
    else if (strticmp(name, "gnomepeasant") == 0) gnomeType = 2;
  }
  initType();
  startIdle(this);
  objectAddToSlowRunList(this);
  finishConstruction();
}

// talkPartner is left out, so the copy holds no link to the original's partner; in the chat state
// an empty link leads back to idle.
Gnome::Gnome(const Gnome& o) : Creature(o), gnomeType(o.gnomeType), talkUntil(o.talkUntil) {}

// The partner may outlive the gnome (a level clear goes in grid order).
Gnome::~Gnome() { listDestroy(&talkPartner); }

GameObject* Gnome::clone() { return objectCopyOf(*this); }

void Gnome::initType() {
  // Each type draws one bit from its own group: 14 to 22 for type 0, 12 or 13 for type 1, and 0 to
  // 11 for the rest.
  if (gnomeType == 0) chunkSelection = 1 << (14 + eRand() % 9);
  else if (gnomeType == 1) chunkSelection = 1 << (12 + (eRand() & 1));
  else chunkSelection = 1 << (eRand() % 12);
  setActiveChunks();
}

// The old link is dropped before the new one is made, so a gnome has one partner at a time.
// partner must not be null, and the caller sets talkUntil.
void Gnome::talkTo(GameObject* partner) {
  listDestroy(&talkPartner);
  listOnewayLink(&talkPartner, &partner->listReference, partner);
  setState(kGnomeChat);
}

void Gnome::msg_collision(GameObject* other) {
  // Both gnomes must be past their talkUntil, each by its own clock. Only this one starts talking
  // here, for 150 to 299 ticks; the other enters the chat through its own messages.
  if (!cutMode && talkUntil < clock && other && typeid(*other) == typeid(Gnome)) {
    auto* g = static_cast<Gnome*>(other);
    if (g->talkUntil < g->clock) {
      talkTo(other);
      talkUntil = clock + 150 + eRand() % 150;
    }
  }
  Creature::msg_collision(other);
}

void Gnome::msg_moveCollision(GameObject** hits) {
  GameObject* first = hits ? hits[0] : nullptr;
  // Joins a gnome that is already chatting. Only the first hit is looked at, and the joiner's end
  // is set 50 past the partner's, so 1200 becomes 1250.
  if (talkUntil < clock && first && typeid(*first) == typeid(Gnome) && static_cast<Gnome*>(first)->state == kGnomeChat) {
    talkTo(first);
    if (!talkPartner.empty()) talkUntil = static_cast<Gnome*>(first)->talkUntil + 50;
  }
  Creature::msg_moveCollision(hits);
}

void Gnome::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(1.0f);
  updateEnemy();
  GameObject* e = enemyObject();
  // Soldiers notice an enemy within 300 at almost any bearing, or within 400 if it lies less than
  // 16000 units off their facing, just under a quarter turn.
  const bool soldierAlerted = gnomeType == 0 && (enemyInZone(300.0f, 32767) || enemyInZone(400.0f, 16000));
  switch (state) {
    case kStateIdle:
      if (soldierAlerted) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      // A wandering soldier passes through idle first and takes up the pursuit on a later run.
      if (soldierAlerted) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else if (enemyInZone(radius + 20.0f, 6000)) setState(kGnomeAttack);
      else if (enemyInZone(radius + 20.0f, 32767)) turnToFace(0, e->pos);
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (enemyInZone(radius + 20.0f, 6000)) setState(kGnomeAttack);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kGnomeAttack:
      if (e) {
        // The blow lands on the animation's event, not when the state begins, so it keeps time
        // with the swing.
        if (events & 1) produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, nullptr);
        if (anim.flags & 8) turnToFace(0, e->pos);
      }
      // In this state stateTimer counts down frames, unlike in idle and wander, where it holds a
      // time on clock. It stands still while flag 8, given to the swing in setState, is up.
      if (!(anim.flags & 8)) --stateTimer;
      if (stateTimer <= 0) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if (anim.flags & kAnimHeldEnd) objectRemoveFromRunList(this);
      break;
    case kGnomeChat:
      if (talkPartner.empty()) {
        setState(kStateIdle);
        break;
      }
      turnToFace(0, static_cast<GameObject*>(talkPartner.first->object)->pos);
      if (clock > talkUntil) {
        // Both collision messages ask for talkUntil < clock, so this keeps the gnome from a new
        // chat for 600 ticks.
        talkUntil = clock + 600;
        setState(kStateIdle);
      }
      break;
    default:
      break;
  }
}

void Gnome::setState(int s) {
  // s goes in by address, so the shared step can change which state is entered as well as refuse
  // it.
  if (setStateProcessing(&s)) return;
  switch (s) {
    case kStateIdle:
      creatureBlendRow(this, kGnomeIdle1, 0.1f, 3);
      stateTimer = clock + eRand() % 100;
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      creatureBlendRow(this, kGnomeWalk, 0.1f, 0x803);
      stateTimer = clock + eRand() % 100 + 100;
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      creatureBlendRow(this, kGnomeWalk, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, kGnomeSoldierIdle, 0.1f, 3);
      break;
    case kGnomeAttack:
      creatureBlendRow(this, kGnomeSoldierIdle, 0.1f, 3);
      creatureOneShotRow(this, kGnomeAttack1 + eRand() % 3, 0.1f, 0.1f, 8);
      stateTimer = eRand() % 12;
      break;
    case kStateHit:
      // A stunned gnome or one in mid-swing does not flinch, and returning here leaves its state
      // untouched.
      if (state == kStateStunned || (state == kGnomeAttack && (anim.flags & 8))) return;
      creatureOneShotRow(this, kGnomeBlockHit, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      creatureBlendRow(this, kGnomeIdle1, 0.1f, 3);
      break;
    case kStateDead:
      creatureBlendRow(this, kGnomeIdle1, 0.1f, 6);
      state = static_cast<int16_t>(s);
      death();
      return;
    case kGnomeChat:
      creatureBlendRow(this, kGnomeTalk3, 0.1f, 3);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Gnome::msg_draw() {
  draw(getModel(), static_cast<_texture*>(resource(kGnomeTexture)), nullptr);
  creatureDrawExclamation(this, 198);
}

// ---- the navigator ------------------------------------------------------------------------

GnomeNavigator::GnomeNavigator(Point3 position, short y, char** tagList)
    : Creature(position, y, gnomenavigatorResourceMap, 10.0f, tagList) {
  villagerSetUp(this);
  chunkSelection = 0;
  setActiveChunks();
  startIdle(this);
  // Overrides the 0 from villagerSetUp, since everyFrame reads active before the first activation
  // check and would treat a follower as out of sight.
  active = 1;
  objectAddToRunList(this);
  finishConstruction();
}

void GnomeNavigator::msg_run() {
  // In these two levels the navigator cannot be hurt: its hits bring no
  // reaction, and what they took is given back so that they leave no trace.
  const char* level = levelName.current;
  if (strticmp(level, "beachhub") != 0 && strticmp(level, "island2") != 0) {
    newDamageHandler(getModel());
  } else {
    // The cap keeps health in bounds: 90 plus 15 given back stops at a maximum of 100. damageTaken
    // must then be cleared, or the same damage would be repaid on the next run.
    health = std::fmin(health + damageTaken, maxHealth);
    damageTaken = 0.0f;
    hurtKinds = 0;
  }
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  creatureAdvanceAnimation(1.0f);
  slideBack(1.0f);
  updateEnemy();
  switch (state) {
    case kStateIdle:
      // Without a leader the navigator stays idle. With one it sets off when the timer runs out,
      // or sooner if homePos, which everyFrame moves with the leader, has got too far away.
      if (following(this) && (clock > stateTimer || bFarFromHome())) setState(kStateWander);
      break;
    case kStateWander:
      if (steerAndRouteToPosition(destination) || clock > stateTimer) setState(kStateIdle);
      break;
    case kStatePursue:
      if (!enemyObject()) setState(kStateIdle);
      break;
    case kStatePursueIdle:
      if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if (anim.flags & kAnimHeldEnd) objectRemoveFromRunList(this);
      break;
    default:
      break;
  }
}

void GnomeNavigator::setState(int s) {
  if (setStateProcessing(&s)) return;
  switch (s) {
    case kStateIdle:
      creatureBlendRow(this, kNavigatorIdle1, 0.1f, 3);
      stateTimer = clock + eRand() % 100 + 50;
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      creatureBlendRow(this, following(this) ? kNavigatorRun : kNavigatorWalk, 0.1f, 0x803);
      stateTimer = clock + eRand() % 100 + 250;
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      creatureBlendRow(this, kNavigatorRun, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, kNavigatorIdle1, 0.1f, 6);
      break;
    case kGnomeAttack:
    case kStateHit:
      // Returning before the store below means neither state is ever entered from here.
      return;
    case kStateStunned:
      creatureBlendRow(this, kNavigatorIdle1, 0.1f, 3);
      break;
    case kStateDead:
      creatureBlendRow(this, kNavigatorIdle1, 0.1f, 6);
      state = static_cast<int16_t>(s);
      death();
      return;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void GnomeNavigator::msg_draw() {
  draw(getModel(), static_cast<_texture*>(resource(kGnomeTexture)), nullptr);
  creatureDrawExclamation(this, 198);
}

// name chooses the gnome's type; null leaves it to chance.
GameObject* makeGnome(Point3 pos, short yaw, char** tags, char* name) {
  return creatureNew<Gnome>(pos, yaw, tags, name);
}
GameObject* makeGnomeNavigator(Point3 pos, short yaw, char** tags) { return creatureNew<GnomeNavigator>(pos, yaw, tags); }
