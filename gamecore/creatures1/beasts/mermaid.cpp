/*
 * Drives a passive swimmer with a small state machine. Each msg_run handles damage, steps the
 * animation and then serves the current state, while setState picks the animation row and the next
 * deadline. Idle and wander hand over to each other when clock passes stateTimer, and a hit
 * returns to idle once its one-shot ends. Death plays on until the creature leaves the run list.
 */
#include "gamecore/creatures1/beasts/mermaid.h"

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"

GameObject::resourceMap mermaidResourceMap[] = {
    {"mermaid.lmp"},  {"mermaid.vif"},   {"mermaid.tex"},   {"idlerok1.anm"},  {"idlerok2.anm"},
    {"idlrok1d2.anm"}, {"rockflip.anm"}, {"sunbath1.anm"},  {"sunbath1d2.anm"}, {"sunbath2.anm"},
    {"swim.anm"},     {"swimidle.anm"},  {"swimleft.anm"},  {"swimright.anm"}, {"swimstop.anm"},
    {nullptr}};

Mermaid::Mermaid(Point3 position, short y, char** tagList) : Creature(position, y, mermaidResourceMap, 10.0f, tagList) {
  cullRadius = 50;
  cullHeight = 50;
  creatureFlags |= kCreatureBleeds | kCreatureSoundFlesh;
  radius = 25.0f;
  turnSpeed = 1.2f;
  scale = 1.0f;
  bornFrame = frameNm;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
  startBeast(kMermaidSwimIdle);
  finishConstruction();
}

void Mermaid::msg_draw() { draw(getModel(), static_cast<_texture*>(resource(2)), nullptr); }

void Mermaid::msg_run() {
  newDamageHandler(getModel());
  // A nonzero result ends the run here, before the animation, movement and state steps.
  if (everyFrame(getModel())) return;
  objectActivationCheck(600);  // it swims whether anyone is near or not
  creatureAdvanceAnimation(1.0f);
  slideBack(0.2f);
  updateEnemy();
  move2({0.0f, 0.0f, 0.0f});
  switch (state) {
    case kStateIdle:
      if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (clock > stateTimer) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      if (!enemyObject()) setState(kStateIdle);
      break;
    case kStatePursueIdle:
      if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kStateHit:
      // Bit 0x10 is the 16 that setState gives oneShotRow for a hit, so the flinch lasts as long
      // as the animation keeps that bit.
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateDead:
      leaveRunListWhenDeathEnds();
      break;
    default:
      break;
  }
}

// No state is refused and nothing happens at death: the mermaid drops nothing
// and runs no death script.
void Mermaid::setState(int s) {
  switch (s) {
    case kStateIdle:
      stateTimer = clock + static_cast<int>(eRand() % 100);
      blendToRow(kMermaidSwimIdle, 0.3f, 3);
      break;
    case kStateWander:
      startWander(200, kMermaidSwim, 0.3f);
      // The deadline is an absolute clock value at least 250 ticks ahead; a draw of 40 at clock
      // 1000 gives 1290.
      stateTimer = clock + static_cast<int>(eRand() % 100) + 250;
      break;
    case kStatePursueIdle:
    case kStateHit:
      oneShotRow(kMermaidSwimIdle, 0.1f, 0.1f, 16);
      break;
    case kStateDead:
      blendToRow(kMermaidSwimIdle, 0.3f, 6);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeMermaid(Point3 pos, short yaw, char** tags) { return creatureMake<Mermaid>(pos, yaw, tags); }
