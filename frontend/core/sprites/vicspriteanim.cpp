// A character's animation control: the table of 66 animation numbers with
// its defaults, priorities and sound channels, and the arbitration that
// decides per body part whether a request replaces what plays and how it
// fades in.
#include <cstdint>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sound/visounddevice.h"
#include "platform/crand.h"

namespace {

// Where a missing entry takes its animations from.
enum Fallback : uint8_t {
  kItself,   // entry 0: nothing to take
  kIdle,     // a copy of entry 0
  kIdleOnce, // a copy of entry 0, played once
  // Unlike entry 0, such a number also keeps the priority and sound channel it already has: the
  // two setters below pass over it.
  kFree,     // no default, no priority
  kFrom22,   // entry 22, else 23, else 0
  kFrom23,   // entry 23, else 0
  kSpecial,  // number 65
};

// Rows are found by position alone. priority[0] is for the upper body or an undivided one,
// priority[1] for the legs. A row left out would still build, but would shift the later numbers
// and leave the last one zero-filled as kItself.
struct NumberRule {
  Fallback fallback;
  int8_t priority[2];
};

// Indexed by animation number.
constexpr NumberRule kRules[VICSprite::kAnimCount] = {
    {kItself, {2, 2}},                                                                       // 0 idle
    {kIdle, {2, 6}},     {kIdle, {2, 6}},     {kIdle, {2, 6}},  {kIdle, {2, 6}},             // 1-4 walk, run, turn
    {kIdle, {2, 6}},     {kIdle, {2, 6}},                                                    // 5 turn, 6 in the air
    {kIdleOnce, {3, 7}},                                                                     // 7 landing
    {kIdle, {3, 3}},     {kIdle, {3, 3}},                                                    // 8, 9
    {kIdle, {2, 6}},     {kIdle, {2, 6}},                                                    // 10, 11 side-steps
    {kIdle, {2, 6}},     {kIdle, {2, 6}},                                                    // 12 swim, 13 tread water
    {kIdle, {7, 8}},                                                                         // 14 death
    {kIdle, {0, 0}},                                                                         // 15 fidget
    {kIdle, {1, 1}},                                                                         // 16
    {kIdle, {2, 1}},                                                                         // 17 combat stance
    {kIdle, {6, 7}},                                                                         // 18
    {kFree, {0, 0}},     {kFree, {0, 0}},     {kFree, {0, 0}},                               // 19-21
    {kFrom22, {5, 5}},   {kFrom23, {5, 5}},   {kFrom22, {5, 5}}, {kFrom23, {5, 5}},          // 22-25 attacks
    {kFrom23, {5, 5}},   {kFrom22, {5, 5}},   {kFrom23, {5, 5}}, {kFrom23, {5, 5}},          // 26-29
    {kFrom22, {5, 5}},   {kFrom23, {5, 5}},   {kFrom22, {5, 5}}, {kFrom23, {5, 5}},          // 30-33
    {kIdle, {4, 4}},                                                                         // 34
    {kFrom23, {5, 5}},   {kFrom22, {5, 5}},                                                  // 35, 36
    {kIdle, {5, 5}},     {kIdle, {5, 5}},     {kIdle, {5, 5}},                               // 37-39
    {kFrom22, {5, 5}},   {kFrom23, {5, 5}},   {kFrom23, {5, 5}},                             // 40-42
    {kFrom23, {5, 7}},   {kFrom23, {5, 7}},                                                  // 43, 44 water attack
    {kIdle, {5, 5}},     {kIdle, {5, 5}},                                                    // 45, 46
    {kFree, {0, 0}},     {kFree, {0, 0}},     {kFree, {0, 0}},                               // 47-49
    {kFrom23, {5, 5}},   {kFrom23, {5, 5}},   {kFrom23, {5, 6}}, {kFrom23, {5, 6}},          // 50-53
    {kFree, {0, 0}},     {kFree, {0, 0}},                                                    // 54, 55
    {kIdleOnce, {4, 4}}, {kIdleOnce, {4, 4}}, {kFree, {0, 0}},   {kIdleOnce, {4, 4}},        // 56-59 one-shots
    {kIdleOnce, {4, 4}}, {kIdleOnce, {4, 4}}, {kFree, {0, 0}},   {kIdleOnce, {4, 4}},        // 60-63
    {kIdleOnce, {4, 4}},                                                                     // 64
    {kSpecial, {4, 4}},                                                                      // 65
};

constexpr int kFidget = 15;
constexpr int kCombatStance = 17;
constexpr int kDeath = 14;
constexpr int kWaterAttack = 44;

// These numbers restart the five seconds in which idle becomes the combat stance. The water
// attack, 44, is not among them.
bool isCombat(int id) {
  return (id >= 22 && id <= 30) || id == 34 || id == 36 || (id >= 40 && id <= 43) || (id >= 50 && id <= 53);
}

bool isWaterCandidate(int id) { return id >= 22 && id <= 53 && id != 34; }

// The water attack itself counts, so a further attack requested while it is still shown becomes
// the water attack again.
bool inWater(int id) { return id == 12 || id == 13 || id == kWaterAttack; }

// The attach slot whose item an animation number animates, -1 none.
int itemSlotOf(int id) {
  switch (id) {
    case 25: case 28: case 35: case 41: return 0;
    case 24: case 27: case 31: case 32: case 33: case 40: return 1;
    default: return -1;
  }
}

// Part 0 alone decides; an entry with -1 only for part 1 is kept as it is.
bool missing(const VICSpriteAnimEntry &e) { return e.animation[0] == -1; }

// The attack number of a deciding weapon type in slot 1 and slot 0 (the
// same number where one is given), -1 where the table has none.
struct AttackRow {
  int type;
  int slot1, slot0;
};

constexpr AttackRow kAttack[] = {{1, 24, 25}, {3, 40, 41}, {5, 27, 28}, {7, 31, 31},
                                 {8, 32, 35}, {9, 33, 33}, {10, 36, 36}, {11, 22, 23}};
// Looked up by the type in slot 0 whichever slot attacks, hence the equal columns.
constexpr AttackRow kAttackTwoHanded[] = {{2, 26, 26}, {4, 42, 42}, {6, 29, 29}};
// Types 1, 3 and 5 borrow each other's plain attacks in a ring: 1 plays the 40 and 41 of type 3, 3
// the 27 and 28 of type 5, and 5 the 24 and 25 of type 1.
constexpr AttackRow kAltAttack[] = {{1, 40, 41}, {3, 27, 28}, {5, 24, 25}, {7, 31, 31},
                                    {8, 32, 35}, {10, 36, 36}, {11, 24, 25}};
// Types 2, 4 and 6 form the same kind of ring. Type 9 is chosen here by what slot 0 holds, while
// its plain attack goes by the attacking slot.
constexpr AttackRow kAltAttackTwoHanded[] = {{2, 42, 42}, {4, 29, 29}, {6, 26, 26}, {9, 33, 33}};

template <size_t N>
int lookUp(const AttackRow (&rows)[N], int type, int slot) {
  for (const AttackRow &r : rows)
    if (r.type == type) return slot == 1 ? r.slot1 : r.slot0;
  return -1;
}

// A two-handed weapon in slot 0 decides for both slots: with type 4 there, slot 1 also gets 42.
// With type 1 in slot 0 and type 4 in slot 1, an attack from slot 1 finds no row and gives -1.
template <size_t A, size_t B>
int attackNumber(const AttackRow (&twoHanded)[A], const AttackRow (&rows)[B], int slot0Type, int slotType,
                 int slot) {
  int n = lookUp(twoHanded, slot0Type, slot);
  return n != -1 ? n : lookUp(rows, slotType, slot);
}

}  // namespace

// Runs upward, so a later number can copy an entry that was itself just filled: with only 0 and 23
// given, 22 becomes a copy of 23 and 24 then copies 22. A copy takes the priorities and sound
// channel along, so SetAnimPriorities and SetAnimSoundChannels belong after this; otherwise a
// missing 14 would end up with the priorities of idle.
int VICSprite::SetDefaultEntries() {
  for (int n = 0; n < kAnimCount; ++n) {
    VICSpriteAnimEntry &e = entries[n];
    if (!missing(e)) continue;
    switch (kRules[n].fallback) {
      case kItself:
      case kFree:
        break;
      case kIdle:
        e = entries[0];
        break;
      case kIdleOnce:
        e = entries[0];
        e.playbackType = VIPlaybackOnce;
        break;
      case kFrom22:
        e = !missing(entries[22]) ? entries[22] : !missing(entries[23]) ? entries[23] : entries[0];
        break;
      case kFrom23:
        e = !missing(entries[23]) ? entries[23] : entries[0];
        break;
      case kSpecial:
        // Number 41 comes earlier in the loop and has had its own fallback by now, so it is
        // missing here only if 23 and 0 are missing too.
        if (race != 9 && !missing(entries[41])) {
          e = entries[41];
          e.playSpeed *= 0.5f;
        } else {
          e = entries[0];
          e.playbackType = VIPlaybackOnce;
        }
        // The copy brought the sounds of its source along; this number starts silent.
        e.sound[0] = e.sound[1] = -1;
        break;
    }
  }
  return 0;
}

// Replaces the priorities of given entries as well as copied ones, so the table has the last word
// except for kFree numbers.
int VICSprite::SetAnimPriorities() {
  for (int n = 0; n < kAnimCount; ++n) {
    if (kRules[n].fallback == kFree) continue;
    entries[n].priority[0] = kRules[n].priority[0];
    entries[n].priority[1] = kRules[n].priority[1];
  }
  return 0;
}

int VICSprite::SetAnimSoundChannels() {
  for (int n = 0; n < kAnimCount; ++n) {
    if (kRules[n].fallback == kFree) continue;
    // Locomotion and idle sound from the legs on a split skeleton.
    entries[n].soundChannel = skeletonType == 1 && n <= 18 ? 1 : 0;
  }
  return 0;
}

// Only the four triggers of the one part are reset, so a trip still waiting on the other half of a
// split body is not lost.
int VICSprite::resetPartTriggers(int part) {
  static const int *const kOnePart[] = {&PrimSoundRefID, &SecSoundRefID, &Particle1RefID, &Particle2RefID};
  static const int *const kUpper[] = {&PrimSoundBPURefID, &SecSoundBPURefID, &Particle1BPURefID, &Particle2BPURefID};
  static const int *const kLower[] = {&PrimSoundBPLRefID, &SecSoundBPLRefID, &Particle1BPLRefID, &Particle2BPLRefID};
  const int *const *set = skeletonType != 1 ? kOnePart : part == 0 ? kUpper : kLower;
  for (int k = 0; k < 4; ++k) {
    int index;
    if (FindTrigger(*set[k], index)) ResetTrigger(index);
  }
  return 0;
}

// The request passes through substitution, fade clean-up, refusal and start, in that order.
// Priorities are therefore weighed for the number that came out of the substitutions, not for the
// one asked for.
int VICSprite::SetAnimation(VICSpriteAnimID id, int p, VIScene &scene) {
  if (id < 0 || id >= kAnimCount || p < 0 || p >= NumParts()) return -1;
  VICSpritePartState &cur = current[p];
  VICSpritePartState &prev = previous[p];
  const bool split = skeletonType == 1;

  // Idle variants and substitutions.
  if (nextFidgetTime < scene.GetTime()) {
    if (id == 0) id = kFidget;
    // The next time lies 20000 to 39999 ms ahead. On a split body only the legs move it, because
    // requestBothParts asks part 0 first: had part 0 moved it, the legs would no longer see the
    // fidget as due.
    if (!split || p == 1) nextFidgetTime = scene.GetTime() + hostRand() % 20000 + 20000;
  }
  // lastCombatTime starts at 0, so without the first test a scene time of 3000 would look like
  // three seconds after an attack.
  if (scene.GetTime() >= 5001 && id == 0 && scene.GetTime() - lastCombatTime < 5000) id = kCombatStance;
  // The legs tell whether the body is in water.
  const int reference = split ? 1 : 0;
  if ((split || p == 0) && isWaterCandidate(id) && inWater(current[reference].animation)) id = kWaterAttack;
  // Comes last so that it overrides each substitution above.
  if (dead) id = kDeath;

  // Blend clean-up: a finished fade lets go of what faded out; a stronger
  // request during a fade freezes what fades in.
  if (cur.play != -1 && prev.play != -1) {
    if (IsBlendComplete(cur.play, scene) == 1) {
      if (ErasePlay(prev.play, scene) < 0) return -1;
      prev.play = -1;
    } else if (prio(id, p) >= prio(cur.animation, p) && id != cur.animation && cur.animation != kFidget && id != 0) {
      // The conditions above also rule out the refusals below, so what is frozen here goes on to
      // be replaced in this same call. Erasing the older fade makes room in previous for it.
      if (FreezePlayback(cur.play, scene) < 0 || ErasePlay(prev.play, scene) < 0) return -1;
      prev.play = -1;
    }
  }

  // Refusals.
  const bool runningOnce = cur.playbackType == VIPlaybackOnce && cur.play != -1 && IsPlaybackStopped(cur.play) == 0;
  // A one-shot that has ended no longer defends its priority: idle (2) may follow a finished
  // landing (3).
  const bool stoppedOnce = cur.playbackType == VIPlaybackOnce && !runningOnce;
  // Idle has priority 2 and the fidget 0, so without this the next idle request would cut the
  // fidget short.
  if (cur.animation == kFidget && id == 0 && runningOnce) return 0;
  // Must precede the exception for the legs below, which would let idle (2) replace a landing (7)
  // that is still running.
  if (cur.animation != kFidget && runningOnce && prio(id, p) < prio(cur.animation, p)) return 0;
  // A weaker request passes in three cases: after an ended one-shot, as a fidget (0) over idle
  // (2), and on the legs for a return to idle or the stance from a number below 14, such as from
  // walking (6) to idle (2).
  if (prio(id, p) < prio(cur.animation, p) && !stoppedOnce && !(id == kFidget && cur.animation == 0) &&
      !(p == 1 && (id == 0 || id == kCombatStance) && cur.animation < kDeath))
    return 0;

  // Noted before the test for a repeat, so asking again for an attack that is already playing
  // still extends the combat time.
  if (isCombat(id)) lastCombatTime = scene.GetTime();
  if (id == cur.animation && cur.play != -1) return 0;

  // While a fade has not finished the request starts nothing.
  if (prev.play == -1) {
    const VICSpriteAnimEntry &e = entries[id];
    // Needs previous to be empty: overwriting a live play there would lose its handle before it
    // was erased.
    prev = cur;
    if (cur.play == -1) {
      cur.animation = id;
      cur.playbackType = e.playbackType;
      cur.play = AddPlay(e.animation[p], static_cast<VIPlaybackType>(e.playbackType), e.playSpeed, scene);
      if (cur.play < 0) return -1;
    } else {
      if (StopPlayback(cur.play, scene) < 0) return -1;
      cur.animation = id;
      cur.playbackType = e.playbackType;
      // Happens after an attack on the move: 22 (5) replaces walking (2) on the upper body, but
      // the legs (6) refuse it and walk on. When the upper body returns to the walk, it must fall
      // in with their step.
      if (split && p == 0 && current[1].animation == id)
        // The upper body joins the legs' cycle.
        cur.play = AddInterpolatedPlayWithSync(e.animation[0], current[1].play, kBlendTime, scene);
      else
        cur.play = AddInterpolatedPlay(e.animation[p], static_cast<VIPlaybackType>(e.playbackType), e.playSpeed,
                                       kBlendTime, scene);
      if (cur.play < 0) return -1;
    }
  }

  // A new animation never reacts to a trip of the old one.
  resetPartTriggers(p);
  // Only part 0 starts the item's animation, so a split body does not start it twice for one
  // request.
  if (p == 0 && SetItemAction(0, scene) < 0) return -1;
  return 1;
}

// Part 0 decides which serial is current; the legs may refuse without affecting it. Locomotion
// uses up serials too, so an accepted walk ends the action before it: after action 7, the walk
// becomes 8 and IsActionComplete(7) gives 1.
int VICSprite::requestBothParts(VICSpriteAnimID id, VIScene &scene, int &serial) {
  serial = actionCounter;
  if (SetAnimation(id, 0, scene) != 0) currentAction = serial;
  if (skeletonType == 1 && SetAnimation(id, 1, scene) < 0) return -1;
  ++actionCounter;
  return 0;
}

int VICSprite::SetLocomotion(VICSpriteAnimID id, VIScene &scene) {
  int serial;
  return requestBothParts(id, scene, serial);
}

int VICSprite::SetAction(VICSpriteAnimID id, VIScene &scene) {
  int serial;
  if (requestBothParts(id, scene, serial) < 0) return -1;
  return serial;
}

// A serial that is not current counts as complete, whether its action was replaced later or
// refused at the start.
int VICSprite::IsActionComplete(int serial) const {
  if (currentAction != serial) return 1;
  if (current[0].play == -1) return 0;
  return IsPlaybackStopped(current[0].play) == 1 ? 1 : 0;
}

// With both slots at type 11, slot 1 gives 22 and slot 0 gives 23. Where the tables have no
// number, -1 is returned and nothing changes.
int VICSprite::SetAttackAction(VICSpriteAttachSlot slot, VIScene &scene) {
  if (slot != 0 && slot != 1) return -1;
  int id = attackNumber(kAttackTwoHanded, kAttack, attachSlots[0].attackType, attachSlots[slot].attackType, slot);
  if (id == -1) return -1;
  return SetAction(id, scene);
}

int VICSprite::SetAttackAltAction(VICSpriteAttachSlot slot, VIScene &scene) {
  if (slot != 0 && slot != 1) return -1;
  int id =
      attackNumber(kAltAttackTwoHanded, kAltAttack, attachSlots[0].attackType, attachSlots[slot].attackType, slot);
  if (id == -1) return -1;
  return SetAction(id, scene);
}

// Returns 0 when there is nothing to animate: a number without an item slot, an empty slot, or an
// item that is not a hierarchical sprite.
int VICSprite::SetItemAction(int part, VIScene &scene) {
  if (part < 0 || part >= NumParts()) return -1;
  const int id = current[part].animation;
  const int slot = itemSlotOf(id);
  if (slot == -1 || itemAttachments[slot] == -1) return 0;
  int sprite = GetAttachSprite(itemAttachments[slot]);
  if (scene.GetSpriteType(sprite) != VISpriteHier) return 0;
  return startItemAnimation(sprite, false, entries[id].playSpeed, scene);
}

// While the flag is set, SetAnimation turns each valid request into 14. Clearing it starts nothing
// by itself.
int VICSprite::SetDeath(int isDead, int immediate, VIScene &scene) {
  dead = isDead;
  if (!isDead) return 0;
  VISoundDevice *sound = scene.GetSoundDevice();
  if (immediate) {
    for (int p = 0; p < NumParts(); ++p) {
      for (VICSpritePartState *s : {&current[p], &previous[p]}) {
        if (s->play != -1) ErasePlay(s->play, scene);
        // With no play left in either state, SetAnimation takes its AddPlay branch and death
        // starts without a cross-fade.
        s->play = -1;
        if (sound && s->voice != -1) sound->Stop(s->voice);
        s->voice = -1;
        s->animation = 0;
      }
    }
  }
  if (SetLocomotion(kDeath, scene) < 0) return -1;
  if (immediate) {
    // Lying dead at once: the last frame of death.
    for (int p = 0; p < NumParts(); ++p) {
      int play = current[p].play;
      if (play == -1) continue;
      // Frames count from 0, so a death of 30 frames rests on frame 29.
      SetPlayFrame(play, static_cast<float>(scene.Animation(GetPlayAnimation(play))->GetNumFramesPerNode() - 1),
                   scene);
    }
  }
  return 0;
}
